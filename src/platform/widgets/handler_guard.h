#pragma once
// No exception may leave a Qt slot: every handler runs through RunGuarded,
// which shows the error's text in a message box, as the bench's windows
// always did.
#include <QString>

#include <exception>
#include <functional>

void RunGuarded(const std::function<void()>& handler);

// The text a message box shows for an error.
QString ErrorText(const std::exception& e);
