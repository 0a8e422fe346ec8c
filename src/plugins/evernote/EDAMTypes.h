#pragma once
// The note service's records and the three note-store calls we make, with the field ids of the
// service's published data model, written and read over the binary protocol (Thrift.h). Standard
// library only, so the fake services decode and answer the same messages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/evernote/Thrift.h"

namespace edam {

// The service's error codes (EDAMErrorCode).
enum ErrorCode : std::int32_t {
    UNKNOWN = 1,
    BAD_DATA_FORMAT = 2,
    PERMISSION_DENIED = 3,
    INTERNAL_ERROR = 4,
    DATA_REQUIRED = 5,
    LIMIT_REACHED = 6,
    QUOTA_REACHED = 7,
    INVALID_AUTH = 8,
    AUTH_EXPIRED = 9,
    DATA_CONFLICT = 10,
    ENML_VALIDATION = 11,
    SHARD_UNAVAILABLE = 12,
};

struct Data {
    std::optional<std::string> bodyHash;  // 1: the raw 16-byte MD5
    std::optional<std::int32_t> size;     // 2
    std::optional<std::string> body;      // 3
    bool operator==(const Data&) const = default;
};

struct NoteAttributes {
    std::optional<double> latitude;   // 10
    std::optional<double> longitude;  // 11
    bool operator==(const NoteAttributes&) const = default;
};

struct Resource {
    std::optional<std::string> guid;     // 1
    std::optional<Data> data;            // 3
    std::optional<std::string> mime;     // 4
    std::optional<Data> recognition;     // 9
    bool hasAttributes = false;          // 11: never written; set when an answer carried them
    bool operator==(const Resource&) const = default;
};

struct Note {
    std::optional<std::string> guid;                   // 1
    std::optional<std::string> title;                  // 2
    std::optional<std::string> content;                // 3
    std::optional<std::int64_t> created;               // 6: milliseconds since 1970
    std::optional<std::string> notebookGuid;           // 11
    std::optional<std::vector<Resource>> resources;    // 13
    std::optional<NoteAttributes> attributes;          // 14
    std::optional<std::vector<std::string>> tagNames;  // 15
    bool operator==(const Note&) const = default;
};

struct Notebook {
    std::optional<std::string> guid;        // 1
    std::optional<std::string> name;        // 2
    std::optional<bool> defaultNotebook;    // 6
    bool operator==(const Notebook&) const = default;
};

struct Tag {
    std::optional<std::string> guid;  // 1
    std::optional<std::string> name;  // 2
    bool operator==(const Tag&) const = default;
};

// What a call can throw: EDAMUserException (result field 1), EDAMSystemException (2),
// EDAMNotFoundException (3), or the protocol's own application exception.
struct ServiceException {
    enum class Kind { User, System, NotFound, Application };
    Kind kind = Kind::User;
    std::int32_t errorCode = 0;  // the EDAM code; 0 for not-found and application exceptions
    std::string message;         // parameter, message, identifier or the application message
    bool operator==(const ServiceException&) const = default;
};

template <typename T>
struct Reply {
    std::optional<T> value;
    std::optional<ServiceException> exception;
};

void write(thrift::Writer& writer, const Note& note);
void write(thrift::Writer& writer, const Notebook& notebook);
void write(thrift::Writer& writer, const Tag& tag);
Note readNote(thrift::Reader& reader);
Notebook readNotebook(thrift::Reader& reader);
Tag readTag(thrift::Reader& reader);

// Calls, as the client sends them.
std::string encodeListNotebooksCall(std::string_view authenticationToken, std::int32_t sequenceId);
std::string encodeListTagsCall(std::string_view authenticationToken, std::int32_t sequenceId);
std::string encodeCreateNoteCall(std::string_view authenticationToken, const Note& note, std::int32_t sequenceId);

// Answers, as the client reads them. A message that is truncated, malformed, for another call or
// of another sequence number throws thrift::ProtocolError.
Reply<std::vector<Notebook>> decodeListNotebooksReply(std::string_view bytes, std::int32_t sequenceId,
                                                      thrift::Limits limits = {});
Reply<std::vector<Tag>> decodeListTagsReply(std::string_view bytes, std::int32_t sequenceId,
                                            thrift::Limits limits = {});
Reply<Note> decodeCreateNoteReply(std::string_view bytes, std::int32_t sequenceId, thrift::Limits limits = {});

// The server's side (the fake services): a call read back, and the answers.
struct Call {
    std::string name;
    std::int32_t sequenceId = 0;
    std::string authenticationToken;
    std::optional<Note> note;  // createNote's
};
Call decodeCall(std::string_view bytes, thrift::Limits limits = {});
std::string encodeListNotebooksReply(std::int32_t sequenceId, const std::vector<Notebook>& notebooks);
std::string encodeListTagsReply(std::int32_t sequenceId, const std::vector<Tag>& tags);
std::string encodeCreateNoteReply(std::int32_t sequenceId, const Note& note);
std::string encodeExceptionReply(std::string_view callName, std::int32_t sequenceId, const ServiceException& exception);

}  // namespace edam
