#pragma once
// The program: the main window first, then the windows it launches, and the
// message loop until the main window closes. Takes the running QApplication
// and the installed dialogs; returns the exit code.
#include <QString>
#include <QStringList>

// appDir: the application folder, ending with '/'; args: the command line
// (args[1], when there, is the settings profile).
int RunProgram(const QString& appDir, const QStringList& args);
