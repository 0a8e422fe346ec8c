#pragma once
// Thrift's binary protocol (the strict form: versioned message heads, big-endian numbers), as far as
// the note store's calls need it. No code generation: each record writes and reads its own fields.
// Depends on the standard library only, so the fake services can speak it too.
//
// Reading an answer is bounded: every length and count is checked against the bytes still there
// before anything is reserved, nesting is limited, and a truncated or oversized message ends with
// ThriftProtocolError, never a crash or a huge allocation.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace thrift {

enum class TType : std::uint8_t {
    Stop = 0,
    Void = 1,
    Bool = 2,
    Byte = 3,
    Double = 4,
    I16 = 6,
    I32 = 8,
    I64 = 10,
    String = 11,
    Struct = 12,
    Map = 13,
    Set = 14,
    List = 15,
};

enum class MessageType : std::uint8_t { Call = 1, Reply = 2, Exception = 3, Oneway = 4 };

class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Writer {
public:
    void writeMessageBegin(std::string_view name, MessageType type, std::int32_t sequenceId);
    void writeFieldBegin(TType type, std::int16_t id);
    void writeFieldStop() { writeByte(0); }
    void writeListBegin(TType elementType, std::int32_t size);
    void writeBool(bool value) { writeByte(value ? 1 : 0); }
    void writeByte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void writeI16(std::int16_t value);
    void writeI32(std::int32_t value);
    void writeI64(std::int64_t value);
    void writeDouble(double value);
    // Strings and binaries alike: a 32-bit length, then the bytes.
    void writeString(std::string_view value);

    const std::string& bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

struct Limits {
    std::size_t maximumDepth = 16;
    std::size_t maximumCount = 100000;
};

class Reader {
public:
    explicit Reader(std::string_view bytes, Limits limits = {}) : bytes_(bytes), limits_(limits) {}

    void readMessageBegin(std::string* name, MessageType* type, std::int32_t* sequenceId);
    // False at the struct's stop byte.
    bool readFieldBegin(TType* type, std::int16_t* id);
    // The element count, checked against the limit and the bytes left.
    std::int32_t readListBegin(TType expectedElementType);
    bool readBool() { return readByte() != 0; }
    std::uint8_t readByte();
    std::int16_t readI16();
    std::int32_t readI32();
    std::int64_t readI64();
    double readDouble();
    std::string readString();
    // Passes over a value of any type (fields a record does not know).
    void skip(TType type);

    // Records call these around their fields so that nesting stays bounded.
    void enterStruct();
    void leaveStruct() { --depth_; }

    std::size_t remaining() const { return bytes_.size() - position_; }
    bool atEnd() const { return position_ == bytes_.size(); }

private:
    const char* take(std::size_t count);
    void checkDepth() const;

    std::string_view bytes_;
    std::size_t position_ = 0;
    std::size_t depth_ = 0;
    Limits limits_;
};

// Reads a field's value when its type is the expected one, else skips it (as Thrift's own readers do).
bool fieldHasType(Reader& reader, TType actual, TType expected);

}  // namespace thrift
