// A panel's values file on any bytes, read and stored the way the panel
// window does it: a field's real reads as the file's number (0 for anything
// else), storing the fields writes each as text that reads back to the
// same real, a box's state survives, and the file's other lines read as
// before. Stored a second time, nothing changes on disk.
#include "fuzz_support.h"

#include "platform/app_error.h"
#include "platform/ini_file.h"

#include <cmath>
#include <vector>

namespace
{

const QString kAnalog = QStringLiteral("VALUE_ANALOG_OUT");
const QString kBoxes = QStringLiteral("CHECK_BOX_OUT_CHECKED");
const QString kMissing = QStringLiteral("\x01missing");

QString analogKey(int n)
{
    return QStringLiteral("AnalogOUT%1_Value").arg(n);
}
QString boxKey(int n)
{
    return QStringLiteral("CheckBoxOUT%1_Checked").arg(n);
}

struct Panel {
    std::vector<double> analog;
    std::vector<bool> boxes;
};

Panel restore(const TIniFile& vals, int analogOut, int checkBoxOut)
{
    Panel p;
    for (int n = 1; n <= analogOut; ++n) {
        double v = 0;
        if (!TIniFile::textToFloat(vals.readString(kAnalog, analogKey(n), QStringLiteral("0")), &v))
            v = 0;
        FUZZ_CHECK(std::isfinite(v), QString::number(n));
        p.analog.push_back(v);
    }
    for (int n = 1; n <= checkBoxOut; ++n)
        p.boxes.push_back(vals.readInteger(kBoxes, boxKey(n), 0) != 0);
    return p;
}

void store(TIniFile& vals, const Panel& p)
{
    for (size_t i = 0; i < p.analog.size(); ++i)
        vals.writeFloat(kAnalog, analogKey(int(i) + 1), p.analog[i]);
    for (size_t i = 0; i < p.boxes.size(); ++i)
        vals.writeInteger(kBoxes, boxKey(int(i) + 1), p.boxes[i] ? 1 : 0);
}

bool isPanelKey(const QString& section, const QString& key, int analogOut, int checkBoxOut)
{
    for (int n = 1; n <= analogOut; ++n)
        if (!section.compare(kAnalog, Qt::CaseInsensitive) && !key.compare(analogKey(n), Qt::CaseInsensitive))
            return true;
    for (int n = 1; n <= checkBoxOut; ++n)
        if (!section.compare(kBoxes, Qt::CaseInsensitive) && !key.compare(boxKey(n), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzsupport::CountingDialogs quiet;
    setDialogs(&quiet);
    FuzzedDataProvider in(data, size);
    // Few fields mostly, as every stored field rewrites the file.
    const int analogOut =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 100) : in.ConsumeIntegralInRange<int>(0, 4);
    const int checkBoxOut =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 32) : in.ConsumeIntegralInRange<int>(0, 3);
    const std::vector<char> rest = in.ConsumeRemainingBytes<char>();
    const QByteArray file(rest.data(), qsizetype(rest.size()));
    const QString path = fuzzsupport::scratchDir() + QStringLiteral("panel_values.ini");
    FUZZ_CHECK(fuzzsupport::writeBytes(path, file), path);

    TIniFile vals(path);
    struct Other {
        QString section, key, value;
    };
    std::vector<Other> others;
    for (const QString& s : vals.readSections())
        for (const QString& k : vals.readSection(s))
            if (!isPanelKey(s, k, analogOut, checkBoxOut))
                others.push_back({s, k, vals.readString(s, k, kMissing)});

    const Panel p = restore(vals, analogOut, checkBoxOut);
    try {
        store(vals, p);
    } catch (const AppError& e) {
        // A file that could not be read whole is not to be overwritten.
        FUZZ_CHECK(fuzzsupport::readBytes(path) == file, e.message());
        return 0;
    }

    const TIniFile back(path);
    const Panel q = restore(back, analogOut, checkBoxOut);
    for (size_t i = 0; i < p.analog.size(); ++i) {
        const double a = p.analog[i], b = q.analog[i];
        FUZZ_CHECK(
            std::abs(a - b) <= 1e-14 * std::abs(a) || std::abs(a - b) <= 1e-300,
            QStringLiteral("field %1: %2 stored, %3 read").arg(i + 1).arg(a, 0, 'g', 17).arg(b, 0, 'g', 17));
    }
    FUZZ_CHECK(p.boxes == q.boxes, QString());
    for (const Other& o : others)
        FUZZ_CHECK(back.readString(o.section, o.key, kMissing) == o.value,
                   QStringLiteral("[%1] %2 was '%3', now '%4'")
                       .arg(o.section, o.key, o.value, back.readString(o.section, o.key, kMissing)));

    // Stored again from what was read back: the file stays as it is.
    const QByteArray once = fuzzsupport::readBytes(path);
    TIniFile second(path);
    store(second, restore(second, analogOut, checkBoxOut));
    FUZZ_CHECK(fuzzsupport::readBytes(path) == once, QStringLiteral("a second store changed the file"));
    return 0;
}
