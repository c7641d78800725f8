#pragma once
// File handling of the maintenance tools: every failure becomes an AppError
// whose text names the file and says what the file system answered.
#include "platform/checked_file.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <exception>

QString FileErrorText(const QString& name, const QFile& file);

// Read-only; throws when the file cannot be opened.
void OpenForReading(QFile& file);
// Exactly n bytes, or throws (the file changed under us or cannot be read).
void ReadExactly(QFile& file, uint8_t* to, int64_t n);
// Starts the file's replacement: the bytes collect beside it and take its
// place only at FinishFile, so a full disk or an I/O error keeps the old file.
// fresh: a link planted at the path is replaced, never written through.
void OpenDumpFile(CheckedFile& file, bool fresh);
void WriteAll(CheckedFile& file, const uint8_t* from, int64_t n);
// Syncs and puts the file in place; throws when it did not reach the disk.
void FinishFile(CheckedFile& file);

// The text a message box shows for an error that ends an action.
QString ErrorMessage(const std::exception& e);
