/*
 * Encodes and decodes Evernote EDAM messages with the Thrift Reader and Writer. This covers notes
 * with their resources, attributes and tags, notebooks, tags, the listNotebooks, listTags and
 * createNote calls with their replies, and exceptions. A struct is written as field headers with
 * values and ends with a field stop. It is read by looping over field headers until that stop,
 * keeping fields whose id and type match and skipping unknown ids. Calls are encoded and replies
 * decoded for the client; decodeCall and the reply encoders serve the other end of the same
 * exchange.
 */
#include "plugins/evernote/EDAMTypes.h"

namespace edam {

using thrift::fieldHasType;
using thrift::MessageType;
using thrift::ProtocolError;
using thrift::Reader;
using thrift::TType;
using thrift::Writer;

namespace {

// An absent optional writes nothing, not even a header, so the reader leaves it unset.
void writeStringField(Writer& writer, std::int16_t id, const std::optional<std::string>& value) {
    if (!value) return;
    writer.writeFieldBegin(TType::String, id);
    writer.writeString(*value);
}

void writeData(Writer& writer, const Data& data) {
    writeStringField(writer, 1, data.bodyHash);
    // The size goes out as an I32 under field 2, and only when set.
    if (data.size) {
        writer.writeFieldBegin(TType::I32, 2);
        writer.writeI32(*data.size);
    }
    writeStringField(writer, 3, data.body);
    // Every struct writer ends with its own field stop. A caller nesting a struct therefore writes
    // only the field header before it.
    writer.writeFieldStop();
}

Data readData(Reader& reader) {
    Data data;
    reader.enterStruct();
    TType type;
    std::int16_t id;
    // readFieldBegin answers false at the field stop. A known id with the wrong type is not
    // skipped by the last branch, so consuming its value depends on fieldHasType.
    while (reader.readFieldBegin(&type, &id)) {
        if (id == 1 && fieldHasType(reader, type, TType::String)) data.bodyHash = reader.readString();
        else if (id == 2 && fieldHasType(reader, type, TType::I32)) data.size = reader.readI32();
        else if (id == 3 && fieldHasType(reader, type, TType::String)) data.body = reader.readString();
        else if (id != 1 && id != 2 && id != 3) reader.skip(type);
    }
    reader.leaveStruct();
    return data;
}

void writeAttributes(Writer& writer, const NoteAttributes& attributes) {
    // Only latitude (10) and longitude (11) are carried; on reading, every other attribute id is
    // skipped.
    if (attributes.latitude) {
        writer.writeFieldBegin(TType::Double, 10);
        writer.writeDouble(*attributes.latitude);
    }
    if (attributes.longitude) {
        writer.writeFieldBegin(TType::Double, 11);
        writer.writeDouble(*attributes.longitude);
    }
    writer.writeFieldStop();
}

NoteAttributes readAttributes(Reader& reader) {
    NoteAttributes attributes;
    reader.enterStruct();
    TType type;
    std::int16_t id;
    while (reader.readFieldBegin(&type, &id)) {
        if (id == 10 && fieldHasType(reader, type, TType::Double)) attributes.latitude = reader.readDouble();
        else if (id == 11 && fieldHasType(reader, type, TType::Double)) attributes.longitude = reader.readDouble();
        else if (id != 10 && id != 11) reader.skip(type);
    }
    reader.leaveStruct();
    return attributes;
}

void writeResource(Writer& writer, const Resource& resource) {
    writeStringField(writer, 1, resource.guid);
    if (resource.data) {
        writer.writeFieldBegin(TType::Struct, 3);
        writeData(writer, *resource.data);
    }
    writeStringField(writer, 4, resource.mime);
    if (resource.recognition) {
        // Recognition uses the same Data layout as the body, under field 9.
        writer.writeFieldBegin(TType::Struct, 9);
        writeData(writer, *resource.recognition);
    }
    writer.writeFieldStop();
}

Resource readResource(Reader& reader) {
    Resource resource;
    reader.enterStruct();
    TType type;
    std::int16_t id;
    while (reader.readFieldBegin(&type, &id)) {
        if (id == 1 && fieldHasType(reader, type, TType::String)) resource.guid = reader.readString();
        else if (id == 3 && fieldHasType(reader, type, TType::Struct)) resource.data = readData(reader);
        else if (id == 4 && fieldHasType(reader, type, TType::String)) resource.mime = reader.readString();
        else if (id == 9 && fieldHasType(reader, type, TType::Struct)) resource.recognition = readData(reader);
        else if (id == 11) {
            resource.hasAttributes = true;
            reader.skip(type);
        } else if (id != 1 && id != 3 && id != 4 && id != 9) reader.skip(type);
    }
    reader.leaveStruct();
    return resource;
}

void writeStringList(Writer& writer, const std::vector<std::string>& values) {
    // The list header carries the element type and count, and the strings follow without field
    // headers. The count is cast to a 32-bit signed value.
    writer.writeListBegin(TType::String, static_cast<std::int32_t>(values.size()));
    for (const auto& value : values) writer.writeString(value);
}

std::vector<std::string> readStringList(Reader& reader) {
    // readListBegin is given the expected element type. Space for the count from the list header
    // is reserved before the strings are read.
    const std::int32_t count = reader.readListBegin(TType::String);
    std::vector<std::string> values;
    values.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) values.push_back(reader.readString());
    return values;
}

template <typename T, typename ReadOne>
std::vector<T> readStructList(Reader& reader, ReadOne readOne) {
    // Each element is read whole by readOne, which enters and leaves its own struct.
    const std::int32_t count = reader.readListBegin(TType::Struct);
    std::vector<T> values;
    values.reserve(static_cast<std::size_t>(count));
    reader.enterStruct();
    for (std::int32_t i = 0; i < count; ++i) values.push_back(readOne(reader));
    reader.leaveStruct();
    return values;
}

// The argument record of a call holding only the token (listNotebooks, listTags).
std::string encodeTokenOnlyCall(std::string_view name, std::string_view token, std::int32_t sequenceId) {
    // Field 1 holds the token, and one field stop ends the argument struct.
    Writer writer;
    writer.writeMessageBegin(name, MessageType::Call, sequenceId);
    writer.writeFieldBegin(TType::String, 1);
    writer.writeString(token);
    writer.writeFieldStop();
    return writer.take();
}

// TApplicationException: 1 message, 2 type.
ServiceException readApplicationException(Reader& reader) {
    // The error code stays 0 for application exceptions. Only field 1's message is kept, and every
    // other field, the type among them, is skipped.
    ServiceException exception{ServiceException::Kind::Application, 0, {}};
    reader.enterStruct();
    TType type;
    std::int16_t id;
    while (reader.readFieldBegin(&type, &id)) {
        if (id == 1 && fieldHasType(reader, type, TType::String)) exception.message = reader.readString();
        else if (id != 1) reader.skip(type);
    }
    reader.leaveStruct();
    return exception;
}

// EDAMUserException {1 errorCode, 2 parameter}, EDAMSystemException {1 errorCode, 2 message,
// 3 rateLimitDuration}, EDAMNotFoundException {1 identifier, 2 key}.
ServiceException readServiceException(Reader& reader, ServiceException::Kind kind) {
    ServiceException exception{kind, 0, {}};
    reader.enterStruct();
    TType type;
    std::int16_t id;
    while (reader.readFieldBegin(&type, &id)) {
        // NotFound keeps field 1, the identifier, as its message. User and System take errorCode
        // from field 1 and text from field 2, so a system exception's rateLimitDuration (3) is
        // skipped.
        if (kind == ServiceException::Kind::NotFound) {
            if (id == 1 && fieldHasType(reader, type, TType::String)) exception.message = reader.readString();
            else if (id != 1) reader.skip(type);
        } else if (id == 1 && fieldHasType(reader, type, TType::I32)) {
            exception.errorCode = reader.readI32();
        } else if (id == 2 && fieldHasType(reader, type, TType::String)) {
            exception.message = reader.readString();
        } else if (id != 1 && id != 2) {
            reader.skip(type);
        }
    }
    reader.leaveStruct();
    return exception;
}

// Reads a reply's head and result record: the success field (0) through readSuccess, the declared
// exceptions through their fields. Exactly one of them must be there.
template <typename T, typename ReadSuccess>
Reply<T> decodeReply(std::string_view bytes, std::string_view callName, std::int32_t sequenceId, thrift::Limits limits,
                     ReadSuccess readSuccess) {
    Reader reader(bytes, limits);
    std::string name;
    MessageType messageType;
    std::int32_t answeredSequenceId;
    // Name and sequence id must both match the call made, or ProtocolError is thrown. For example,
    // a "listTags" answer decoded as listNotebooks throws.
    reader.readMessageBegin(&name, &messageType, &answeredSequenceId);
    if (name != callName) throw ProtocolError("an answer to another call");
    if (answeredSequenceId != sequenceId) throw ProtocolError("an answer of another sequence number");
    Reply<T> reply;
    // An Exception message carries a TApplicationException in place of a result struct, and
    // returns with no value.
    if (messageType == MessageType::Exception) {
        reply.exception = readApplicationException(reader);
        return reply;
    }
    if (messageType != MessageType::Reply) throw ProtocolError("not a reply");
    reader.enterStruct();
    TType type;
    std::int16_t id;
    while (reader.readFieldBegin(&type, &id)) {
        // Field 0 is passed to readSuccess together with its type, which readSuccess checks
        // itself. Ids 1, 2 and 3 are the user, system and not-found exceptions, in that order.
        if (id == 0) reply.value = readSuccess(reader, type);
        else if (id >= 1 && id <= 3 && fieldHasType(reader, type, TType::Struct))
            reply.exception = readServiceException(reader, id == 1   ? ServiceException::Kind::User
                                                           : id == 2 ? ServiceException::Kind::System
                                                                     : ServiceException::Kind::NotFound);
        else reader.skip(type);
    }
    reader.leaveStruct();
    // An empty result struct, with neither a value nor an exception, is a protocol error.
    if (!reply.value && !reply.exception) throw ProtocolError("a reply without a result");
    return reply;
}

// Writes only the message head of a Reply. Callers then write the result struct's fields and its
// stop themselves.
std::string encodeReplyHead(Writer& writer, std::string_view name, std::int32_t sequenceId) {
    writer.writeMessageBegin(name, MessageType::Reply, sequenceId);
    return {};
}

}  // namespace

// Set fields are written in ascending id order. Resources go as a list of structs under 13,
// attributes as a struct under 14, and tag names as a string list under 15.
void write(Writer& writer, const Note& note) {
    writeStringField(writer, 1, note.guid);
    writeStringField(writer, 2, note.title);
    writeStringField(writer, 3, note.content);
    if (note.created) {
        writer.writeFieldBegin(TType::I64, 6);
        writer.writeI64(*note.created);
    }
    writeStringField(writer, 11, note.notebookGuid);
    if (note.resources) {
        writer.writeFieldBegin(TType::List, 13);
        writer.writeListBegin(TType::Struct, static_cast<std::int32_t>(note.resources->size()));
        for (const auto& resource : *note.resources) writeResource(writer, resource);
    }
    if (note.attributes) {
        writer.writeFieldBegin(TType::Struct, 14);
        writeAttributes(writer, *note.attributes);
    }
    if (note.tagNames) {
        writer.writeFieldBegin(TType::List, 15);
        writeStringList(writer, *note.tagNames);
    }
    writer.writeFieldStop();
}

Note readNote(Reader& reader) {
    Note note;
    reader.enterStruct();
    TType type;
    std::int16_t id;
    while (reader.readFieldBegin(&type, &id)) {
        // An unknown id is skipped. A known id whose type fieldHasType rejects reaches break
        // without any skip here.
        switch (id) {
        case 1:
            if (fieldHasType(reader, type, TType::String)) note.guid = reader.readString();
            break;
        case 2:
            if (fieldHasType(reader, type, TType::String)) note.title = reader.readString();
            break;
        case 3:
            if (fieldHasType(reader, type, TType::String)) note.content = reader.readString();
            break;
        case 6:
            if (fieldHasType(reader, type, TType::I64)) note.created = reader.readI64();
            break;
        case 11:
            if (fieldHasType(reader, type, TType::String)) note.notebookGuid = reader.readString();
            break;
        case 13:
            // Each resource is decoded by readResource, so its data, recognition and attribute
            // flag come back as readResource leaves them.
            if (fieldHasType(reader, type, TType::List)) note.resources = readStructList<Resource>(reader, readResource);
            break;
        case 14:
            if (fieldHasType(reader, type, TType::Struct)) note.attributes = readAttributes(reader);
            break;
        case 15:
            if (fieldHasType(reader, type, TType::List)) note.tagNames = readStringList(reader);
            break;
        default:
            reader.skip(type);
        }
    }
    reader.leaveStruct();
    return note;
}

void write(Writer& writer, const Notebook& notebook) {
    writeStringField(writer, 1, notebook.guid);
    writeStringField(writer, 2, notebook.name);
    // defaultNotebook goes out as a Bool under field 6, and only when set.
    if (notebook.defaultNotebook) {
        writer.writeFieldBegin(TType::Bool, 6);
        writer.writeBool(*notebook.defaultNotebook);
    }
    writer.writeFieldStop();
}

Notebook readNotebook(Reader& reader) {
    Notebook notebook;
    reader.enterStruct();
    TType type;
    std::int16_t id;
    while (reader.readFieldBegin(&type, &id)) {
        if (id == 1 && fieldHasType(reader, type, TType::String)) notebook.guid = reader.readString();
        else if (id == 2 && fieldHasType(reader, type, TType::String)) notebook.name = reader.readString();
        else if (id == 6 && fieldHasType(reader, type, TType::Bool)) notebook.defaultNotebook = reader.readBool();
        else if (id != 1 && id != 2 && id != 6) reader.skip(type);
    }
    reader.leaveStruct();
    return notebook;
}

void write(Writer& writer, const Tag& tag) {
    writeStringField(writer, 1, tag.guid);
    writeStringField(writer, 2, tag.name);
    writer.writeFieldStop();
}

Tag readTag(Reader& reader) {
    Tag tag;
    reader.enterStruct();
    TType type;
    std::int16_t id;
    while (reader.readFieldBegin(&type, &id)) {
        if (id == 1 && fieldHasType(reader, type, TType::String)) tag.guid = reader.readString();
        else if (id == 2 && fieldHasType(reader, type, TType::String)) tag.name = reader.readString();
        else if (id != 1 && id != 2) reader.skip(type);
    }
    reader.leaveStruct();
    return tag;
}

std::string encodeListNotebooksCall(std::string_view token, std::int32_t sequenceId) {
    return encodeTokenOnlyCall("listNotebooks", token, sequenceId);
}

std::string encodeListTagsCall(std::string_view token, std::int32_t sequenceId) {
    return encodeTokenOnlyCall("listTags", token, sequenceId);
}

// The arguments are the token under field 1 and the note struct under field 2, closed by one field
// stop. The note's own stop comes first.
std::string encodeCreateNoteCall(std::string_view token, const Note& note, std::int32_t sequenceId) {
    Writer writer;
    writer.writeMessageBegin("createNote", MessageType::Call, sequenceId);
    writer.writeFieldBegin(TType::String, 1);
    writer.writeString(token);
    writer.writeFieldBegin(TType::Struct, 2);
    write(writer, note);
    writer.writeFieldStop();
    return writer.take();
}

Reply<std::vector<Notebook>> decodeListNotebooksReply(std::string_view bytes, std::int32_t sequenceId,
                                                      thrift::Limits limits) {
    return decodeReply<std::vector<Notebook>>(bytes, "listNotebooks", sequenceId, limits, [](Reader& reader, TType type) {
        // A success field that is not a list throws before any element is read.
        if (type != TType::List) throw ProtocolError("a result of the wrong type");
        return readStructList<Notebook>(reader, readNotebook);
    });
}

Reply<std::vector<Tag>> decodeListTagsReply(std::string_view bytes, std::int32_t sequenceId, thrift::Limits limits) {
    return decodeReply<std::vector<Tag>>(bytes, "listTags", sequenceId, limits, [](Reader& reader, TType type) {
        if (type != TType::List) throw ProtocolError("a result of the wrong type");
        return readStructList<Tag>(reader, readTag);
    });
}

Reply<Note> decodeCreateNoteReply(std::string_view bytes, std::int32_t sequenceId, thrift::Limits limits) {
    return decodeReply<Note>(bytes, "createNote", sequenceId, limits, [](Reader& reader, TType type) {
        // The created note must come back as a struct, or decoding throws.
        if (type != TType::Struct) throw ProtocolError("a result of the wrong type");
        return readNote(reader);
    });
}

// Reads a call as its receiver would: any name is accepted, but the message type must be Call. The
// sequence id is kept so the reply can echo it.
Call decodeCall(std::string_view bytes, thrift::Limits limits) {
    Reader reader(bytes, limits);
    Call call;
    MessageType messageType;
    reader.readMessageBegin(&call.name, &messageType, &call.sequenceId);
    if (messageType != MessageType::Call) throw ProtocolError("not a call");
    reader.enterStruct();
    TType type;
    std::int16_t id;
    while (reader.readFieldBegin(&type, &id)) {
        // The token comes from field 1. Field 2 is decoded as a note only when the call is
        // createNote.
        if (id == 1 && fieldHasType(reader, type, TType::String)) call.authenticationToken = reader.readString();
        else if (id == 2 && call.name == "createNote" && fieldHasType(reader, type, TType::Struct))
            call.note = readNote(reader);
        else if (id != 1 && id != 2) reader.skip(type);
    }
    reader.leaveStruct();
    return call;
}

std::string encodeListNotebooksReply(std::int32_t sequenceId, const std::vector<Notebook>& notebooks) {
    Writer writer;
    encodeReplyHead(writer, "listNotebooks", sequenceId);
    // Field 0 of the result struct holds the list. The final stop closes the result struct, while
    // each notebook closes itself.
    writer.writeFieldBegin(TType::List, 0);
    writer.writeListBegin(TType::Struct, static_cast<std::int32_t>(notebooks.size()));
    for (const auto& notebook : notebooks) write(writer, notebook);
    writer.writeFieldStop();
    return writer.take();
}

std::string encodeListTagsReply(std::int32_t sequenceId, const std::vector<Tag>& tags) {
    Writer writer;
    encodeReplyHead(writer, "listTags", sequenceId);
    writer.writeFieldBegin(TType::List, 0);
    writer.writeListBegin(TType::Struct, static_cast<std::int32_t>(tags.size()));
    for (const auto& tag : tags) write(writer, tag);
    writer.writeFieldStop();
    return writer.take();
}

// The created note is the success value under field 0, followed by the result struct's stop.
std::string encodeCreateNoteReply(std::int32_t sequenceId, const Note& note) {
    Writer writer;
    encodeReplyHead(writer, "createNote", sequenceId);
    writer.writeFieldBegin(TType::Struct, 0);
    write(writer, note);
    writer.writeFieldStop();
    return writer.take();
}

std::string encodeExceptionReply(std::string_view callName, std::int32_t sequenceId, const ServiceException& exception) {
    Writer writer;
    // An application exception goes out as an Exception message with the text under field 1 and
    // the type under field 2, not inside a reply.
    if (exception.kind == ServiceException::Kind::Application) {
        writer.writeMessageBegin(callName, MessageType::Exception, sequenceId);
        writer.writeFieldBegin(TType::String, 1);
        writer.writeString(exception.message);
        writer.writeFieldBegin(TType::I32, 2);
        writer.writeI32(6);  // INTERNAL_ERROR
        writer.writeFieldStop();
        return writer.take();
    }
    encodeReplyHead(writer, callName, sequenceId);
    // The field ids 1, 2 and 3 mirror the order decodeReply reads them in.
    const std::int16_t field = exception.kind == ServiceException::Kind::User     ? 1
                               : exception.kind == ServiceException::Kind::System ? 2
                                                                                 : 3;
    writer.writeFieldBegin(TType::Struct, field);
    if (exception.kind == ServiceException::Kind::NotFound) {
        writer.writeFieldBegin(TType::String, 1);
        writer.writeString(exception.message);
    } else {
        writer.writeFieldBegin(TType::I32, 1);
        writer.writeI32(exception.errorCode);
        // An empty message is left out. The decoder then leaves it as the empty default, so the
        // round trip still matches.
        if (!exception.message.empty()) {
            writer.writeFieldBegin(TType::String, 2);
            writer.writeString(exception.message);
        }
    }
    // The first stop closes the exception struct, and the second closes the result struct.
    writer.writeFieldStop();
    writer.writeFieldStop();
    return writer.take();
}

}  // namespace edam
