#pragma once
#include <QString>
#include <stdexcept>

// An error whose text is meant for the user. Handlers catch it at their
// boundary and show message() in a message box.
class AppError : public std::runtime_error
{
  public:
    explicit AppError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& message() const { return text_; }

  private:
    QString text_;
};

// Raised by the serial port on open and write failures; the texts are the
// ones engineers know from the bench ("Порт занят другой программой", ...).
class PortError : public AppError
{
  public:
    using AppError::AppError;
};
