// What the record lists put into the hooks of the libraries below them:
// the initial filters of the navigation's table items (a filter list bound
// to the item's table), the grid pages of the main window, the record
// selection dialog of the engine's selection hook and the grids' printing.
// Later parts of the record lists add theirs here.
//
// User interface thread only.
#pragma once

// Installs the hooks (again: the same ones). Called by the program's
// start-up function after InstallShellServices, and by tests.
void InstallListHooks();
