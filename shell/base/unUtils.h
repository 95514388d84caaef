// The shell's services to the rest of the program, installed once at
// start-up by InstallShellServices: the icons of image-list entries, the
// visual style the layered image lists ask for, and the dialogs of the
// shell that lower libraries reach through hooks.
//
// User interface thread only.
#pragma once

class QIcon;
class TCustomImageList;

// Installs the shell's services (again: nothing new happens). Called first
// by the program's start-up function, and by tests of the libraries above.
void InstallShellServices();

// The window icon of an image-list entry: its picture; an empty icon for
// no list or an index out of range.
QIcon ImageListIcon(const TCustomImageList* AImages, int AIndex);
