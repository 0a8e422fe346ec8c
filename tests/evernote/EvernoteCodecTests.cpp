// The binary-protocol codec and the note records: bytes compared with python3-thrift's own writer,
// answers it wrote read back, and damaged answers refused.

#include <array>
#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "plugins/evernote/EDAMTypes.h"
#include "plugins/evernote/OAuth1.h"

namespace {

std::string unhex(const std::string& text) {
    std::string out;
    // Reads pairs of hex digits. An odd trailing character is dropped, and std::stoi throws on a
    // pair that is not hex.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

std::map<std::string, std::string> reference() {
    std::map<std::string, std::string> messages;
    // Runs the reference script named by FOLIVO_THRIFT_REFERENCE and reads its standard output.
    // When popen fails the map stays empty, and the tests' size check reports it.
    FILE* pipe = popen("/usr/bin/python3 " FOLIVO_THRIFT_REFERENCE, "r");
    if (!pipe) return messages;
    std::string output;
    std::array<char, 4096> buffer;
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    pclose(pipe);
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = output.find('\n', start);
        const std::string line = output.substr(start, end - start);
        const std::size_t space = line.find(' ');
        // Each line is a message name, a space and the hex bytes; lines without a space are
        // skipped, and a repeated name keeps its last bytes.
        if (space != std::string::npos) messages[line.substr(0, space)] = unhex(line.substr(space + 1));
        // A final line without a newline is still read, because substr with npos takes the rest of
        // the output.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return messages;
}

edam::Note sampleNote() {
    edam::Note note;
    note.title = "Receipts";
    note.content = "<en-note/>";
    note.created = 1700000000000;
    note.notebookGuid = "nb-1";
    std::string body;
    // The body carries every byte value, NUL included, plus a two-byte UTF-8 character, so the
    // codec must pass strings as raw bytes.
    for (int i = 0; i < 256; ++i) body += static_cast<char>(i);
    body += "é";
    edam::Resource resource;
    resource.data = edam::Data{std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16),
                               static_cast<std::int32_t>(body.size()), body};
    resource.mime = "application/pdf";
    note.resources = std::vector<edam::Resource>{resource};
    note.attributes = edam::NoteAttributes{48.8566, -2.3522};
    note.tagNames = std::vector<std::string>{"tax", "Reçu"};
    // Every call must build an identical note, because the decoded call is compared with a fresh
    // one.
    return note;
}

TEST(EvernoteCodec, CallsAreByteForByteThoseOfTheReferenceImplementation) {
    const auto messages = reference();
    ASSERT_EQ(messages.size(), 4u) << "python3-thrift is needed (scripts/setup installs it)";
    // Sequence numbers 7 and 3 must match those the reference script wrote.
    EXPECT_EQ(edam::encodeListNotebooksCall("S=s1:U=1:token", 7), messages.at("listNotebooksCall"));
    EXPECT_EQ(edam::encodeCreateNoteCall("tok", sampleNote(), 3), messages.at("createNoteCall"));
    // And the server's reading of it gives the note back whole.
    const edam::Call call = edam::decodeCall(messages.at("createNoteCall"));
    EXPECT_EQ(call.name, "createNote");
    EXPECT_EQ(call.authenticationToken, "tok");
    // Equality of the whole note means the decoder reads back every field the encoder writes.
    EXPECT_EQ(call.note, sampleNote());
}

TEST(EvernoteCodec, AnswersOfTheReferenceImplementationAreRead) {
    const auto messages = reference();
    ASSERT_EQ(messages.size(), 4u);
    const auto notebooks = edam::decodeListNotebooksReply(messages.at("listNotebooksReply"), 7);
    ASSERT_TRUE(notebooks.value);
    ASSERT_EQ(notebooks.value->size(), 2u);
    EXPECT_EQ((*notebooks.value)[0], (edam::Notebook{"g-1", "Inbox", true}));
    // A field absent from the answer stays unset rather than taking a default value.
    EXPECT_EQ((*notebooks.value)[1], (edam::Notebook{"g-2", "beta", std::nullopt}));

    const auto refused = edam::decodeCreateNoteReply(messages.at("createNoteUserException"), 3);
    ASSERT_TRUE(refused.exception);
    EXPECT_EQ(refused.exception->kind, edam::ServiceException::Kind::User);
    // A user exception carries the service's error code and a message naming the offending field.
    EXPECT_EQ(refused.exception->errorCode, 11);
    EXPECT_EQ(refused.exception->message, "Note.content");

    // An answer to another call or sequence number is not taken for this one.
    EXPECT_THROW(edam::decodeListNotebooksReply(messages.at("listNotebooksReply"), 8), thrift::ProtocolError);
    // The bytes are valid, but they answer another call.
    EXPECT_THROW(edam::decodeListTagsReply(messages.at("listNotebooksReply"), 7), thrift::ProtocolError);
}

TEST(EvernoteCodec, DamagedAnswersFailClearlyNeverCrash) {
    // This writer is used here only to build damaged variants of a well-formed answer.
    const std::string whole = edam::encodeListNotebooksReply(7, {{"g-1", "Inbox", true}, {"g-2", "beta", false}});
    // Every truncation.
    for (std::size_t size = 0; size < whole.size(); ++size)
        EXPECT_THROW(edam::decodeListNotebooksReply(whole.substr(0, size), 7), thrift::ProtocolError) << size;

    thrift::Writer huge;
    huge.writeMessageBegin("listNotebooks", thrift::MessageType::Reply, 7);
    huge.writeFieldBegin(thrift::TType::List, 0);
    // A list header claiming 0x7fffffff elements, followed by none.
    huge.writeListBegin(thrift::TType::Struct, 0x7fffffff);  // a count no answer could hold
    EXPECT_THROW(edam::decodeListNotebooksReply(huge.bytes(), 7), thrift::ProtocolError);

    thrift::Writer longString;
    longString.writeMessageBegin("listNotebooks", thrift::MessageType::Reply, 7);
    longString.writeFieldBegin(thrift::TType::String, 9);
    // A string length of 1 << 30 with no bytes after it.
    longString.writeI32(1 << 30);
    EXPECT_THROW(edam::decodeListNotebooksReply(longString.bytes(), 7), thrift::ProtocolError);

    // Structs nested past the limit in a field the client does not know.
    thrift::Writer deep;
    deep.writeMessageBegin("listNotebooks", thrift::MessageType::Reply, 7);
    // Field 5 is unknown to the answer, so the decoder must skip it, and its nesting limit must
    // stop at fewer than 100 levels.
    for (int i = 0; i < 100; ++i) deep.writeFieldBegin(thrift::TType::Struct, 5);
    EXPECT_THROW(edam::decodeListNotebooksReply(deep.bytes(), 7), thrift::ProtocolError);

    // Text that is not the binary protocol at all, like a proxy's error page.
    EXPECT_THROW(edam::decodeListNotebooksReply("<html>502 Bad Gateway</html>", 7), thrift::ProtocolError);
}

TEST(OAuth1, SignsAsTheProtocolsWorkedExample) {
    // The protocol's own example request (photos.example.net).
    const std::string base = oauth1::signatureBaseString(
        "GET", "http://photos.example.net/photos",
        {{"file", "vacation.jpg"}, {"size", "original"}, {"oauth_consumer_key", "dpf43f3p2l4k3l03"},
         {"oauth_token", "nnpp935s01sl7vtp"}, {"oauth_signature_method", "HMAC-SHA1"}, {"oauth_timestamp", "1191242096"},
         {"oauth_nonce", "kllo9940pd9333jh"}, {"oauth_version", "1.0"}});
    // Parameters are sorted by name and joined as name=value with &. That list is then
    // percent-encoded again as the third part, which is why = and & appear as %3D and %26.
    EXPECT_EQ(base, "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpf43f3p2l4k3l03"
                    "%26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1191242096"
                    "%26oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26size%3Doriginal");
    // The key is built from the consumer secret and the token secret.
    EXPECT_EQ(oauth1::signature(base, "kd94hf93k423kf44", "pfsferu6ol9j7j98"), "tR3+Ty81lMeYAr/Fid0kMTYa/WM=");
    // A space becomes %20 rather than +, the tilde is left as it is, and é is encoded as its UTF-8
    // bytes.
    EXPECT_EQ(oauth1::percentEncode("a b&c=d+é~"), "a%20b%26c%3Dd%2B%C3%A9~");
}

}  // namespace
