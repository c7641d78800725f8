#pragma once
// File handling of the maintenance tools: every failure becomes an AppError
// whose text names the file and says what the file system answered.
#include <QFile>
#include <QString>

#include <cstdint>
#include <exception>

QString FileErrorText(const QString& name, const QFile& file);

// Read-only; throws when the file cannot be opened.
void OpenForReading(QFile& file);
// Exactly n bytes, or throws (the file changed under us or cannot be read).
void ReadExactly(QFile& file, uint8_t* to, int64_t n);
// Creates or overwrites the file. fresh: whatever stands at the path (a file,
// a link planted in its place) is removed first and the file is created
// anew, never opened through a link.
void OpenDumpFile(QFile& file, bool fresh);
void WriteAll(QFile& file, const uint8_t* from, int64_t n);
// Flushes and closes; throws when what was written did not reach the disk.
void FinishFile(QFile& file);

// The text a message box shows for an error that ends an action.
QString ErrorMessage(const std::exception& e);
