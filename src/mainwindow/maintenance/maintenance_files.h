#pragma once
// File handling of the maintenance tools: every failure becomes an AppError
// whose text names the file and says what the file system answered.
#include "platform/checked_file.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <exception>

QString FileErrorText(const QString& name, const QString& reason);

// Read-only, and only a plain file: the names come from edits and settings,
// and a FIFO or a device there must not hold the window. Throws when the file
// is something else or cannot be opened. The file is opened on the checked
// descriptor and has no name of its own: pass the name to ReadExactly.
void OpenForReading(QFile& file, const QString& name);
// Exactly n bytes, or throws (the file changed under us or cannot be read).
void ReadExactly(QFile& file, const QString& name, uint8_t* to, int64_t n);
// Starts the file's replacement: the bytes collect beside it and take its
// place only at FinishFile, so a full disk or an I/O error keeps the old file.
// fresh: a link planted at the path is replaced, never written through.
void OpenDumpFile(CheckedFile& file, bool fresh);
void WriteAll(CheckedFile& file, const uint8_t* from, int64_t n);
// Syncs and puts the file in place; throws when it did not reach the disk.
void FinishFile(CheckedFile& file);

// The text a message box shows for an error that ends an action.
QString ErrorMessage(const std::exception& e);
