/*
 * Keeps fetched error messages as runs: append stores a record, fold merges it into its
 * predecessor when the bytes match, and the log lines touched are then rebuilt. Comparison uses
 * the stored bytes, so text decoding has no effect on what is merged.
 */
#include "error_buffer_records.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

bool T_info_array::append(uint16_t length, uint32_t repeat, uint16_t reserved, const uint8_t* bytes)
{
    if (full())
        return false;
    T_info r;
    r.length = std::min<uint16_t>(length, kMaxErrorMessage);
    r.count = repeat;
    r.reserved = reserved;
    std::copy_n(bytes, r.length, r.message.begin());
    records_.push_back(std::move(r));
    fold();
    // fold can change the counts of the last two records, so both lines are rebuilt; earlier
    // records are untouched.
    for (int i = std::max(0, count() - 2); i < count(); ++i)
        rebuildText(i);
    return true;
}

void T_info_array::fold()
{
    if (records_.size() < 2)
        return;
    T_info& a = records_[records_.size() - 2];
    T_info& b = records_.back();
    if (a.count == kErrorCountFull || a.length != b.length ||
        !std::equal(a.message.begin(), a.message.begin() + a.length, b.message.begin()))
        return;
    // Subtracting first avoids overflow in the sum. With a.count = 0xFFFFFFFE and b.count = 3,
    // room is 1: a becomes full and b stays as a new record with 2, so the total is kept.
    const uint32_t room = kErrorCountFull - a.count;
    if (b.count <= room) {
        a.count += b.count;
        records_.pop_back();
    } else {
        a.count = kErrorCountFull;
        b.count -= room;
    }
}

void T_info_array::rebuildText(int i)
{
    records_[size_t(i)].text = ErrorRecordText(records_[size_t(i)]);
}

QString ErrorRecordText(const T_info& record)
{
    // The firmware writes its texts in the bench's Windows code page.
    QStringDecoder decode("windows-1251");
    QString text;
    if (decode.isValid())
        text = decode(QByteArrayView(reinterpret_cast<const char*>(record.message.data()), record.length));
    else
        text = QString::fromLatin1(reinterpret_cast<const char*>(record.message.data()), record.length);
    return text + QStringLiteral(" ( ") + QString::number(record.count) + QStringLiteral(" раз ) ");
}
