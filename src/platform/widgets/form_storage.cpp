#include "form_storage.h"

#include "controls.h"
#include "platform/ini_file.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <optional>

namespace
{

const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");

// What a stored property holds, in the form its key is written.
struct Stored {
    enum Kind { None, Text, Bool, Int, Real, List } kind = None;
    QString text;
    bool flag = false;
    int number = 0;
    double real = 0;
    QStringList list;

    static Stored ofText(const QString& t)
    {
        Stored s;
        s.kind = Text;
        s.text = t;
        return s;
    }
    static Stored ofBool(bool b)
    {
        Stored s;
        s.kind = Bool;
        s.flag = b;
        return s;
    }
    static Stored ofInt(int n)
    {
        Stored s;
        s.kind = Int;
        s.number = n;
        return s;
    }
    static Stored ofReal(double r)
    {
        Stored s;
        s.kind = Real;
        s.real = r;
        return s;
    }
    static Stored ofList(const QStringList& l)
    {
        Stored s;
        s.kind = List;
        s.list = l;
        return s;
    }
};

bool is(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

QStringList comboItems(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// The property's current value; None when the component has no such property.
Stored get(QObject* o, const QString& p)
{
    if (auto* f = qobject_cast<TFilenameEdit*>(o)) {
        if (is(p, "Text"))
            return Stored::ofText(f->text());
        if (is(p, "FileName"))
            return Stored::ofText(f->fileName());
        if (is(p, "InitialDir"))
            return Stored::ofText(f->initialDir());
    } else if (auto* d = qobject_cast<TDirectoryEdit*>(o)) {
        if (is(p, "Text"))
            return Stored::ofText(d->text());
        if (is(p, "InitialDir"))
            return Stored::ofText(d->initialDir());
    } else if (auto* e = qobject_cast<QLineEdit*>(o)) {
        if (is(p, "Text"))
            return Stored::ofText(e->text());
    } else if (auto* c = qobject_cast<QComboBox*>(o)) {
        if (is(p, "Text"))
            return Stored::ofText(c->currentText());
        if (is(p, "ItemIndex"))
            return Stored::ofInt(c->currentIndex());
        if (is(p, "Items"))
            return Stored::ofList(comboItems(c));
    } else if (auto* r = qobject_cast<TRadioGroup*>(o)) {
        if (is(p, "ItemIndex"))
            return Stored::ofInt(r->itemIndex());
        if (is(p, "Caption"))
            return Stored::ofText(r->title());
    } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
        if (is(p, "Checked"))
            return Stored::ofBool(b->isChecked());
        if (is(p, "Caption"))
            return Stored::ofText(b->text());
    } else if (auto* s = qobject_cast<QDoubleSpinBox*>(o)) {
        if (is(p, "Value"))
            return Stored::ofReal(s->value());
    } else if (auto* s = qobject_cast<QSpinBox*>(o)) {
        if (is(p, "Value"))
            return Stored::ofInt(s->value());
    } else if (auto* l = qobject_cast<QLabel*>(o)) {
        if (is(p, "Caption"))
            return Stored::ofText(l->text());
    } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
        if (is(p, "Caption"))
            return Stored::ofText(g->title());
    } else if (auto* t = qobject_cast<QTabWidget*>(o)) {
        if (is(p, "ActivePage"))
            return Stored::ofText(t->currentWidget() ? t->currentWidget()->objectName() : QString());
        if (is(p, "TabIndex"))
            return Stored::ofInt(t->currentIndex());
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(o)) {
        if (is(p, "Lines"))
            return Stored::ofList(m->toPlainText().split('\n'));
    } else if (auto* lw = qobject_cast<QListWidget*>(o)) {
        if (is(p, "Items")) {
            QStringList out;
            for (int i = 0; i < lw->count(); ++i)
                out << lw->item(i)->text();
            return Stored::ofList(out);
        }
    } else if (auto* tm = qobject_cast<QTimer*>(o)) {
        if (is(p, "Interval"))
            return Stored::ofInt(tm->interval());
        if (is(p, "Enabled"))
            return Stored::ofBool(tm->isActive());
    }
    return {};
}

// Sets the property the way a user would, so the control's change signal fires.
void set(QObject* o, const QString& p, const Stored& v)
{
    if (auto* f = qobject_cast<TFilenameEdit*>(o)) {
        if (is(p, "Text"))
            f->setText(v.text);
        else if (is(p, "FileName"))
            f->setFileName(v.text);
        else if (is(p, "InitialDir"))
            f->setInitialDir(v.text);
    } else if (auto* d = qobject_cast<TDirectoryEdit*>(o)) {
        if (is(p, "Text"))
            d->setText(v.text);
        else if (is(p, "InitialDir"))
            d->setInitialDir(v.text);
    } else if (auto* e = qobject_cast<QLineEdit*>(o)) {
        e->setText(v.text);
    } else if (auto* c = qobject_cast<QComboBox*>(o)) {
        if (is(p, "Text")) {
            if (c->isEditable()) {
                c->setEditText(v.text);
            } else {
                // A choice-only list takes a text it holds (any case) and shows nothing otherwise.
                c->setCurrentIndex(c->findText(v.text, Qt::MatchFixedString));
            }
        } else if (is(p, "ItemIndex")) {
            c->setCurrentIndex(v.number >= 0 && v.number < c->count() ? v.number : -1);
        } else if (is(p, "Items")) {
            c->clear();
            c->addItems(v.list);
        }
    } else if (auto* r = qobject_cast<TRadioGroup*>(o)) {
        if (is(p, "ItemIndex"))
            r->setItemIndex(v.number);
        else if (is(p, "Caption"))
            r->setTitle(v.text);
    } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
        if (is(p, "Checked"))
            b->setChecked(v.flag);
        else if (is(p, "Caption"))
            b->setText(v.text);
    } else if (auto* s = qobject_cast<QDoubleSpinBox*>(o)) {
        s->setValue(v.real);
    } else if (auto* s = qobject_cast<QSpinBox*>(o)) {
        s->setValue(v.number);
    } else if (auto* l = qobject_cast<QLabel*>(o)) {
        l->setText(v.text);
    } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
        g->setTitle(v.text);
    } else if (auto* t = qobject_cast<QTabWidget*>(o)) {
        if (is(p, "ActivePage")) {
            for (int i = 0; i < t->count(); ++i)
                if (t->widget(i)->objectName().compare(v.text, Qt::CaseInsensitive) == 0 &&
                    t->isTabVisible(i))
                    t->setCurrentIndex(i);
        } else if (is(p, "TabIndex") && v.number >= 0 && v.number < t->count() && t->isTabVisible(v.number)) {
            t->setCurrentIndex(v.number);
        }
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(o)) {
        m->setPlainText(v.list.join('\n'));
    } else if (auto* lw = qobject_cast<QListWidget*>(o)) {
        lw->clear();
        lw->addItems(v.list);
    } else if (auto* tm = qobject_cast<QTimer*>(o)) {
        if (is(p, "Interval"))
            tm->setInterval(v.number);
        else if (is(p, "Enabled"))
            v.flag ? tm->start() : tm->stop();
    }
}

std::optional<bool> boolOf(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(kTrue, Qt::CaseInsensitive) == 0 || t == QLatin1String("1"))
        return true;
    if (t.compare(kFalse, Qt::CaseInsensitive) == 0 || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

// The stored value of a key, in the kind of the current one; nothing when the
// key is missing or does not hold that kind of value (the control keeps its value).
std::optional<Stored> readStored(const TIniFile& ini, const QString& section, const QString& key,
                                 const Stored& now)
{
    if (now.kind == Stored::List) {
        const QString listSection = section + '.' + key;
        if (!ini.valueExists(listSection, QStringLiteral("Count")))
            return std::nullopt;
        const int count = ini.readInteger(listSection, QStringLiteral("Count"), 0);
        QStringList list;
        for (int i = 0; i < count && i < 100000; ++i)
            list << ini.readString(listSection, QStringLiteral("Item%1").arg(i), QString());
        return Stored::ofList(list);
    }
    if (!ini.valueExists(section, key))
        return std::nullopt;
    const QString text = ini.readString(section, key, QString());
    switch (now.kind) {
    case Stored::Text:
        return Stored::ofText(text);
    case Stored::Bool:
        if (auto b = boolOf(text))
            return Stored::ofBool(*b);
        return std::nullopt;
    case Stored::Int: {
        int n = 0;
        if (TIniFile::textToInteger(text, &n))
            return Stored::ofInt(n);
        return std::nullopt;
    }
    case Stored::Real: {
        double r = 0;
        if (TIniFile::textToFloat(text, &r))
            return Stored::ofReal(r);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

void writeStored(TIniFile& ini, const QString& section, const QString& key, const Stored& v)
{
    switch (v.kind) {
    case Stored::Text:
        ini.writeString(section, key, v.text);
        break;
    case Stored::Bool:
        ini.writeString(section, key, v.flag ? kTrue : kFalse);
        break;
    case Stored::Int:
        ini.writeString(section, key, QString::number(v.number));
        break;
    case Stored::Real:
        ini.writeString(section, key, TIniFile::floatToText(v.real));
        break;
    case Stored::List: {
        const QString listSection = section + '.' + key;
        ini.eraseSection(listSection);
        ini.writeString(listSection, QStringLiteral("Count"), QString::number(v.list.size()));
        for (int i = 0; i < v.list.size(); ++i)
            ini.writeString(listSection, QStringLiteral("Item%1").arg(i), v.list[i]);
        break;
    }
    case Stored::None:
        break;
    }
}

} // namespace

TFormStorage::TFormStorage(QWidget* form, const QString& iniPath, const QString& section)
    : form_(form), iniPath_(iniPath), section_(section)
{
}

void TFormStorage::addProperty(const QString& component, const QString& property)
{
    entries_.push_back({component, property});
}

QObject* TFormStorage::component(const QString& name) const
{
    if (!form_)
        return nullptr;
    if (form_->objectName() == name)
        return form_;
    return form_->findChild<QObject*>(name);
}

void TFormStorage::restore()
{
    if (!form_)
        return;
    TIniFile ini(iniPath_);
    for (const Entry& e : entries_) {
        QObject* o = component(e.component);
        if (!o)
            continue;
        const Stored now = get(o, e.property);
        if (now.kind == Stored::None)
            continue;
        if (auto v = readStored(ini, section_, e.component + '_' + e.property, now))
            set(o, e.property, *v);
    }
    if (placement_)
        restorePlacement(ini);
    if (onRestorePlacement)
        onRestorePlacement();
}

void TFormStorage::save()
{
    if (!form_)
        return;
    TIniFile ini(iniPath_);
    for (const Entry& e : entries_) {
        QObject* o = component(e.component);
        if (!o)
            continue;
        const Stored now = get(o, e.property);
        if (now.kind != Stored::None)
            writeStored(ini, section_, e.component + '_' + e.property, now);
    }
    if (placement_)
        savePlacement(ini);
}

void TFormStorage::savePlacement(TIniFile& ini)
{
    const bool maximized = form_->isMaximized();
    const QRect g = maximized ? form_->normalGeometry() : QRect(form_->pos(), form_->size());
    ini.writeString(section_, QStringLiteral("Left"), QString::number(g.x()));
    ini.writeString(section_, QStringLiteral("Top"), QString::number(g.y()));
    ini.writeString(section_, QStringLiteral("Width"), QString::number(g.width()));
    ini.writeString(section_, QStringLiteral("Height"), QString::number(g.height()));
    ini.writeString(section_, QStringLiteral("WindowState"), QString::number(maximized ? 2 : 0));
}

void TFormStorage::restorePlacement(const TIniFile& ini)
{
    auto number = [&](const char* key, int def) {
        int n = def;
        if (!TIniFile::textToInteger(ini.readString(section_, QLatin1String(key), QString::number(def)), &n))
            n = def;
        return n;
    };
    const QRect now(form_->pos(), form_->size());
    QRect g(number("Left", now.x()), number("Top", now.y()), number("Width", now.width()),
            number("Height", now.height()));
    // A file from another screen, or edited by hand, must not put the window
    // out of reach or make it absurdly large.
    g.setWidth(qBound(100, g.width(), 16000));
    g.setHeight(qBound(100, g.height(), 16000));
    bool reachable = false;
    for (QScreen* s : QGuiApplication::screens())
        if (s->availableGeometry().intersects(QRect(g.topLeft(), QSize(50, 30))))
            reachable = true;
    if (g.size() != form_->size())
        form_->resize(g.size());
    if (reachable && g.topLeft() != form_->pos())
        form_->move(g.topLeft());
    // A window saved minimized comes back normal, as the bench always did.
    if (number("WindowState", 0) == 2)
        form_->setWindowState(form_->windowState() | Qt::WindowMaximized);
    else if (form_->isMaximized())
        form_->setWindowState(form_->windowState() & ~Qt::WindowMaximized);
}
