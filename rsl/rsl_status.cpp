// Texts of the update library's public status codes.
#include "rsl/rsl_status.h"

const RSL_STATUS_TEXT RslStatusTable[RSL_STATUS_TABLE_SIZE] = {
    {0, "All operations completed successfully"},
    {1, "General tool execution error"},
    {2,
     "The configuration file could not be opened/read, or a syntax error was discovered in the "
     "file"},
    {3, "The inventory process failed"},
    {4, "A file error occurred when creating/writing the results file"},
    {5, "Bad command line parameter"},
    {6, "An error occurred when updating a module"},
    {7, "The log file could not be opened/wrote"},
    {8, "An error occurred accessing the device"},
    {10,
     "Package hash compare failed - check integrity of the configuration file or correctness "
     "of the supplied hash"},
    {12,
     "The EEPROM MAP file could not be opened/read, or a syntax error was discovered in the "
     "file"},
    {15, "Another RomSmith instance is already running"},
    {18, "An error occurred during link or PHY reset"},
    {19, "Device not found"},
    {20, "Communication with base driver failed. Please verify that the base driver is present"},
    {21, "Unsupported NVM structure"},
    {22, "The image backup process failed"},
    {23,
     "Requested image cannot be applied over existing NVM content. Please download the most "
     "recent update package and retry update"},
    {50, "All operations completed successfully"},
    {51, "Update available for one or more adapters"},
};
