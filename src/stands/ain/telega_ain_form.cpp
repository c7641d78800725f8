/*
 * Sets up a small dialog with a poll box, a 100 ms timer that is not started here, and a settings
 * storage bound to an ini file in AppDir.
 */
#include "telega_ain_form.h"

#include "link/varvar.h"
#include "platform/widgets/form_storage.h"

#include <QCheckBox>
#include <QTimer>
#include <QVBoxLayout>

TTelegaAINForm* TelegaAINForm = nullptr;

TTelegaAINForm::TTelegaAINForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TelegaAINForm"));
    setWindowTitle(QStringLiteral("Телега АИН"));
    OprosC = new QCheckBox(QStringLiteral("Цикл. опрос"), this);
    OprosC->setObjectName(QStringLiteral("OprosC"));
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    auto* v = new QVBoxLayout(this);
    v->addWidget(OprosC);

    OprosC->setChecked(false);
    storage_ = new TFormStorage(this, AppDir + QStringLiteral("TelegaAIN.ini"), QStringLiteral("TelegaAIN"));
}

TTelegaAINForm::~TTelegaAINForm()
{
    // Freed here, while the box and timer still exist; QDialog's destructor deletes those
    // afterwards.
    delete storage_;
}
