// The launcher of the self-update window. The window is created at program
// start; the button only shows it again.
#include "date_trans.h"

#include "update47.h"

#include "platform/widgets/handler_guard.h"
#include "platform/widgets/launch_guard.h"

#include <QPushButton>

void TDateTrans::wireUpdateLauncher()
{
    Button1->setToolTip(QStringLiteral("Обновление программы через интернет. Получение последней версии."));
    connect(Button1, &QPushButton::clicked, this, [this] { RunGuarded([this] { Button1Click(); }); });
}

void TDateTrans::Button1Click()
{
    if (FormUpdate47 && !BringForwardIfShown(FormUpdate47))
        FormUpdate47->exec();
}
