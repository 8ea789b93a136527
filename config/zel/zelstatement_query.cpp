#include "config/zel/zelstatement_p.h"

// Every read goes through Qt's driver, whose SQLite is not the program's to call.
std::unique_ptr<ZelDirectRows> ZelDirectRows::over(const QSqlQuery &) { return nullptr; }
