#pragma once
// The program: the main window first, then the windows it launches, and the
// message loop until the main window closes. Takes the running QApplication
// and the installed dialogs; returns the exit code.
#include <QString>
#include <QStringList>

// appDir: the application folder, ending with '/'; args: the command line
// (args[1], when there, is the settings profile).
int RunProgram(const QString& appDir, const QStringList& args);

// Qt's own texts (the buttons of message boxes, the file dialogs) in Russian,
// like the rest of the program, from the system's Qt translations; where they
// are not installed Qt keeps its English texts. Returns the installed
// translator (owned by the application), or nullptr when there was none.
class QTranslator;
QTranslator* InstallQtTranslation();
