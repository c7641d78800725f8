#pragma once
// The messages fetched from the controller's error ring, as the error buffer
// window keeps them: one record per run of identical messages, with the
// number of times the run was recorded.
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// A count that has reached this no longer grows; the next identical message starts a new record.
constexpr uint32_t kErrorCountFull = 0xFFFFFFFFu;
constexpr int kMaxErrorRecords = 1000;
constexpr int kMaxErrorMessage = 1001;

struct T_info {
    uint16_t length = 0;   // message bytes
    uint32_t count = 0;    // times recorded; kErrorCountFull = full
    uint16_t reserved = 0; // word 2 of the info reply, kept as it came
    std::array<uint8_t, kMaxErrorMessage> message{};
    QString text; // the log line
};

class T_info_array
{
  public:
    int count() const { return int(records_.size()); }
    const T_info& operator[](int i) const { return records_[size_t(i)]; }
    bool full() const { return count() >= kMaxErrorRecords; }
    void clear() { records_.clear(); }

    // Stores a fetched message as the newest record and folds it into its
    // predecessor when both hold the same text. False (nothing stored) when
    // the list is full. `length` must not exceed the bytes given.
    bool append(uint16_t length, uint32_t repeat, uint16_t reserved, const uint8_t* bytes);

  private:
    void fold();
    void rebuildText(int i);
    std::vector<T_info> records_;
};

// The line of one record: the message, each byte one character, and its count.
QString ErrorRecordText(const T_info& record);
