#include "DBTool.h"

DBTool *DBTool::getInstance() {
  static DBTool *instance = new DBTool;
  return instance;
}
