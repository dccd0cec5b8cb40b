/*
 * Keeps the program's one Database in a function-local static and resets it to start-up values,
 * keeping only the module instance.
 */
#include "views/database.h"

#include "records/open.h"

Database& theDatabase() {
  static Database db;
  return db;
}

void setStartupValues(Database& db) {
  const HINSTANCE instance = db.ui.instance;
  db.ui = Ui{};
  db.ui.instance = instance;
  closeFile(db.store);
  db.screen = Screen::FormView;
  db.isOpen = 0;
}
