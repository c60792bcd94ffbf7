/* The public headers compile as C too, for receivers written in C. */
#include <velmo/velmo_modules.h>

int velmoHeaderCheckSize(void) { return (int)sizeof(EXP_VELMO_DISCOVER_INFO_T); }
