/*
 * Runs a handler and turns whatever it throws into a message box, so control returns to the caller
 * normally; the helpers give an exception's text and its readable type name.
 */
#include "handler_guard.h"

#include "platform/app_error.h"
#include "platform/dialogs.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

QString ErrorText(const std::exception& e)
{
    if (auto* app = dynamic_cast<const AppError*>(&e))
        return app->message();
    return QString::fromLocal8Bit(e.what());
}

QString ErrorClassName(const std::exception& e)
{
    const char* mangled = typeid(e).name();
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && plain ? plain : mangled);
    // The demangler allocates with malloc(), so the buffer goes back through free(), which also
    // accepts the null of a failure.
    std::free(plain);
    return name;
}

void RunGuarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        dialogs().message(ErrorText(e));
    } catch (...) {
        dialogs().message(QStringLiteral("Неизвестная ошибка"));
    }
}
