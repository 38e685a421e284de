// The detail view of a file dialog shows every file's size, type and date whole.
#pragma once

class QFileDialog;

// Once a folder is read, the size, type and date columns become as wide as what they show and the
// names take the rest of the view; the dialog grows, within its screen, where the longest name
// would not fit in it.
void FitFileColumns(QFileDialog& dialog);
