/*
 * The init call is empty because the band tables are compile-time constants.
 */
#include "bitalloc/tables.h"

void ac3_band_tables_init() {}
