/*
 * RunGuarded turns whatever a handler throws into a message box; ErrorText takes an AppError's own
 * message and decodes other what() texts from the local 8-bit encoding.
 */
#include "handler_guard.h"

#include "platform/app_error.h"
#include "platform/dialogs.h"

QString ErrorText(const std::exception& e)
{
    if (auto* app = dynamic_cast<const AppError*>(&e))
        return app->message();
    return QString::fromLocal8Bit(e.what());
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
