// The program's one ordered start-up, used by main and by tests.
//
// ProgramStartup makes the explicit registrations (formats, tables,
// modules, views) and installs the services of every library, all before
// the global data module exists and before any database opens; tables copy
// their hooks when they are made. ProgramShutdown undoes what outlives the
// global data module. RunProgram is the main block.
//
// User interface thread only.
#pragma once

// The registrations and services, in their order. A second call does
// nothing. Needs the QApplication.
void ProgramStartup();
// The end of the run, after the global data module is freed: the cached
// dictionaries, the derived-image registries.
void ProgramShutdown();
// The main block over the running QApplication: start-up, the title
// "Quorvin", the global data module; until the main window exists it
// prints the folders, frees the global data module (writing Quorvin.ini)
// and answers 0. A failure to start is printed to stderr and answers 1.
int RunProgram();
