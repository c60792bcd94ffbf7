// Stands in for a background agent in the tests: runs until it is stopped.
#include <unistd.h>

int main() {
  sleep(60);
  return 0;
}
