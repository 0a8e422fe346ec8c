/*
 * Encodes and decodes Thrift's strict binary protocol for the note store's calls. Writer appends
 * big-endian bytes to one growing string, which take() hands over. Reader walks a borrowed byte
 * view by position, and every read goes through take(count), which throws ProtocolError instead of
 * running past the end. Container counts are checked against Limits and against the bytes left
 * before any space is reserved, and one depth counter, raised by enterStruct and lowered by
 * leaveStruct, bounds both records and the nested containers that skip walks. Records call
 * readFieldBegin until the stop byte and pass unexpected fields to fieldHasType or skip.
 */
#include "plugins/evernote/Thrift.h"

#include <bit>
#include <cstring>

namespace thrift {

namespace {
// A strict message head has 0x8001 in its upper 16 bits and the message type in its low byte, so a
// Call head is 0x80010001.
constexpr std::uint32_t kBinaryVersion1 = 0x80010000u;
constexpr std::uint32_t kBinaryVersionMask = 0xffff0000u;

// The fewest bytes a value of each type takes on the wire: a count claiming more elements than the
// bytes left could hold is refused before anything is reserved.
std::size_t minimumWireSize(TType type) {
    switch (type) {
    case TType::Bool:
    case TType::Byte:
    case TType::Struct:  // its stop byte
        return 1;
    case TType::I16:
        return 2;
    case TType::I32:
    case TType::String:
        return 4;
    case TType::I64:
    case TType::Double:
        return 8;
    case TType::List:
    case TType::Set:
        // A list or set takes at least its element-type byte plus a 4-byte count; a map takes two
        // type bytes plus the count.
        return 5;
    case TType::Map:
        return 6;
    default:
        // Other codes count as one byte, the smallest size; non-empty containers with unknown
        // element types are refused before they are walked.
        return 1;
    }
}

bool isKnownWireType(std::uint8_t type) {
    switch (static_cast<TType>(type)) {
    case TType::Bool:
    case TType::Byte:
    case TType::Double:
    case TType::I16:
    case TType::I32:
    case TType::I64:
    case TType::String:
    case TType::Struct:
    case TType::Map:
    case TType::Set:
    case TType::List:
        return true;
    default:
        return false;
    }
}
}  // namespace

void Writer::writeMessageBegin(std::string_view name, MessageType type, std::int32_t sequenceId) {
    writeI32(static_cast<std::int32_t>(kBinaryVersion1 | static_cast<std::uint32_t>(type)));
    writeString(name);
    writeI32(sequenceId);
}

void Writer::writeFieldBegin(TType type, std::int16_t id) {
    writeByte(static_cast<std::uint8_t>(type));
    writeI16(id);
}

void Writer::writeListBegin(TType elementType, std::int32_t size) {
    writeByte(static_cast<std::uint8_t>(elementType));
    writeI32(size);
}

void Writer::writeI16(std::int16_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    writeByte(static_cast<std::uint8_t>(v >> 8));
    writeByte(static_cast<std::uint8_t>(v));
}

void Writer::writeI32(std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) writeByte(static_cast<std::uint8_t>(v >> shift));
}

void Writer::writeI64(std::int64_t value) {
    const auto v = static_cast<std::uint64_t>(value);
    for (int shift = 56; shift >= 0; shift -= 8) writeByte(static_cast<std::uint8_t>(v >> shift));
}

// The double's bit pattern travels as a big-endian 64-bit integer, and readDouble reverses it the
// same way.
void Writer::writeDouble(double value) { writeI64(std::bit_cast<std::int64_t>(value)); }

void Writer::writeString(std::string_view value) {
    writeI32(static_cast<std::int32_t>(value.size()));
    bytes_.append(value);
}

const char* Reader::take(std::size_t count) {
    // Comparing count with remaining(), rather than adding it to position_, cannot overflow even
    // for a huge count.
    if (count > remaining()) throw ProtocolError("the message ends early");
    const char* start = bytes_.data() + position_;
    position_ += count;
    return start;
}

void Reader::checkDepth() const {
    // A depth equal to the maximum is still allowed: with the default of 16, depth 16 reads and
    // depth 17 throws.
    if (depth_ > limits_.maximumDepth) throw ProtocolError("the message nests too deeply");
}

void Reader::enterStruct() {
    ++depth_;
    checkDepth();
}

std::uint8_t Reader::readByte() { return static_cast<std::uint8_t>(*take(1)); }

std::int16_t Reader::readI16() {
    const auto* p = reinterpret_cast<const std::uint8_t*>(take(2));
    // The bytes are combined as unsigned values and the sign appears only in the final cast, so FF
    // FE reads as -2.
    return static_cast<std::int16_t>((p[0] << 8) | p[1]);
}

std::int32_t Reader::readI32() {
    const auto* p = reinterpret_cast<const std::uint8_t*>(take(4));
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | p[i];
    return static_cast<std::int32_t>(v);
}

std::int64_t Reader::readI64() {
    const auto* p = reinterpret_cast<const std::uint8_t*>(take(8));
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return static_cast<std::int64_t>(v);
}

double Reader::readDouble() { return std::bit_cast<double>(readI64()); }

std::string Reader::readString() {
    const std::int32_t size = readI32();
    if (size < 0) throw ProtocolError("a negative length");
    const char* start = take(static_cast<std::size_t>(size));
    return std::string(start, static_cast<std::size_t>(size));
}

void Reader::readMessageBegin(std::string* name, MessageType* type, std::int32_t* sequenceId) {
    const auto head = static_cast<std::uint32_t>(readI32());
    // Any head whose upper 16 bits are not 0x8001 is refused instead of being read as a string
    // length.
    if ((head & kBinaryVersionMask) != kBinaryVersion1) throw ProtocolError("not a binary-protocol message");
    const auto kind = static_cast<std::uint8_t>(head & 0xff);
    // Only the values 1 to 4 pass, so the cast below always names a MessageType enumerator.
    if (kind < 1 || kind > 4) throw ProtocolError("an unknown message type");
    *type = static_cast<MessageType>(kind);
    *name = readString();
    *sequenceId = readI32();
}

bool Reader::readFieldBegin(TType* type, std::int16_t* id) {
    const std::uint8_t kind = readByte();
    // Type 0 is the stop byte and has no field id after it.
    if (kind == 0) return false;
    if (!isKnownWireType(kind)) throw ProtocolError("an unknown field type");
    *type = static_cast<TType>(kind);
    *id = readI16();
    return true;
}

std::int32_t Reader::readListBegin(TType expectedElementType) {
    const std::uint8_t kind = readByte();
    const std::int32_t size = readI32();
    if (size < 0) throw ProtocolError("a negative count");
    // An empty list may carry any element-type byte, so the type is checked only when elements
    // follow.
    if (size > 0 && kind != static_cast<std::uint8_t>(expectedElementType))
        throw ProtocolError("a list of the wrong element type");
    // The count limit is checked before the multiplication, which keeps the product at most 100000
    // times 8 with the default limits; 1000 I32 elements with 100 bytes left need 4000 and are
    // refused.
    if (static_cast<std::size_t>(size) > limits_.maximumCount) throw ProtocolError("a list longer than allowed");
    if (static_cast<std::size_t>(size) * minimumWireSize(expectedElementType) > remaining())
        throw ProtocolError("the message ends early");
    return size;
}

void Reader::skip(TType type) {
    switch (type) {
    case TType::Bool:
    case TType::Byte:
        take(1);
        return;
    case TType::I16:
        take(2);
        return;
    case TType::I32:
        take(4);
        return;
    case TType::I64:
    case TType::Double:
        take(8);
        return;
    case TType::String: {
        const std::int32_t size = readI32();
        if (size < 0) throw ProtocolError("a negative length");
        take(static_cast<std::size_t>(size));
        return;
    }
    case TType::Struct: {
        enterStruct();
        TType fieldType;
        std::int16_t id;
        while (readFieldBegin(&fieldType, &id)) skip(fieldType);
        leaveStruct();
        return;
    }
    case TType::List:
    case TType::Set: {
        const std::uint8_t kind = readByte();
        const std::int32_t size = readI32();
        if (size < 0) throw ProtocolError("a negative count");
        if (size > 0 && !isKnownWireType(kind)) throw ProtocolError("an unknown element type");
        if (static_cast<std::size_t>(size) > limits_.maximumCount) throw ProtocolError("a list longer than allowed");
        if (static_cast<std::size_t>(size) * minimumWireSize(static_cast<TType>(kind)) > remaining())
            throw ProtocolError("the message ends early");
        // Containers raise the depth like structs, so lists nested in lists are bounded by the
        // same limit as records.
        enterStruct();
        for (std::int32_t i = 0; i < size; ++i) skip(static_cast<TType>(kind));
        leaveStruct();
        return;
    }
    case TType::Map: {
        const std::uint8_t keyKind = readByte();
        const std::uint8_t valueKind = readByte();
        const std::int32_t size = readI32();
        if (size < 0) throw ProtocolError("a negative count");
        // Unknown key or value types are refused only when entries follow; an empty map's type
        // bytes are never used.
        if (size > 0 && (!isKnownWireType(keyKind) || !isKnownWireType(valueKind))) throw ProtocolError("an unknown element type");
        if (static_cast<std::size_t>(size) > limits_.maximumCount) throw ProtocolError("a map longer than allowed");
        if (static_cast<std::size_t>(size) *
                (minimumWireSize(static_cast<TType>(keyKind)) + minimumWireSize(static_cast<TType>(valueKind))) >
            remaining())
            throw ProtocolError("the message ends early");
        enterStruct();
        for (std::int32_t i = 0; i < size; ++i) {
            skip(static_cast<TType>(keyKind));
            skip(static_cast<TType>(valueKind));
        }
        leaveStruct();
        return;
    }
    default:
        throw ProtocolError("an unknown field type");
    }
}

bool fieldHasType(Reader& reader, TType actual, TType expected) {
    if (actual == expected) return true;
    // Skipping the mismatched value keeps the reader aligned on the next field header.
    reader.skip(actual);
    return false;
}

}  // namespace thrift
