# Writes the test's messages with python3-thrift's own binary protocol, as hexadecimal lines
# "name hex", so the connector's codec is checked against another implementation.
import sys

from thrift.protocol import TBinaryProtocol
from thrift.Thrift import TMessageType, TType
from thrift.transport import TTransport


def message(write):
    buffer = TTransport.TMemoryBuffer()
    protocol = TBinaryProtocol.TBinaryProtocol(buffer)
    write(protocol)
    return buffer.getvalue().hex()


def field(p, ttype, fid, write):
    p.writeFieldBegin("f", ttype, fid)
    write()
    p.writeFieldEnd()


def struct(p, fields):
    p.writeStructBegin("s")
    for ttype, fid, write in fields:
        field(p, ttype, fid, write)
    p.writeFieldStop()
    p.writeStructEnd()


def data(p, digest, size, body):
    struct(p, [(TType.STRING, 1, lambda: p.writeBinary(digest)),
               (TType.I32, 2, lambda: p.writeI32(size)),
               (TType.STRING, 3, lambda: p.writeBinary(body))])


def list_notebooks_call(p):
    p.writeMessageBegin("listNotebooks", TMessageType.CALL, 7)
    struct(p, [(TType.STRING, 1, lambda: p.writeString("S=s1:U=1:token"))])
    p.writeMessageEnd()


def create_note_call(p):
    body = bytes(range(256)) + "é".encode()
    digest = bytes.fromhex("00112233445566778899aabbccddeeff")

    def resources():
        p.writeListBegin(TType.STRUCT, 1)
        struct(p, [(TType.STRUCT, 3, lambda: data(p, digest, len(body), body)),
                   (TType.STRING, 4, lambda: p.writeString("application/pdf"))])
        p.writeListEnd()

    def tags():
        p.writeListBegin(TType.STRING, 2)
        p.writeString("tax")
        p.writeString("Reçu")
        p.writeListEnd()

    def note():
        struct(p, [(TType.STRING, 2, lambda: p.writeString("Receipts")),
                   (TType.STRING, 3, lambda: p.writeString("<en-note/>")),
                   (TType.I64, 6, lambda: p.writeI64(1700000000000)),
                   (TType.STRING, 11, lambda: p.writeString("nb-1")),
                   (TType.LIST, 13, resources),
                   (TType.STRUCT, 14, lambda: struct(p, [(TType.DOUBLE, 10, lambda: p.writeDouble(48.8566)),
                                                          (TType.DOUBLE, 11, lambda: p.writeDouble(-2.3522))])),
                   (TType.LIST, 15, tags)])

    p.writeMessageBegin("createNote", TMessageType.CALL, 3)
    struct(p, [(TType.STRING, 1, lambda: p.writeString("tok")), (TType.STRUCT, 2, note)])
    p.writeMessageEnd()


def list_notebooks_reply(p):
    def notebooks():
        p.writeListBegin(TType.STRUCT, 2)
        # Fields the client does not read (5 updateSequenceNum, 12 stack) must be passed over.
        struct(p, [(TType.STRING, 1, lambda: p.writeString("g-1")), (TType.STRING, 2, lambda: p.writeString("Inbox")),
                   (TType.I32, 5, lambda: p.writeI32(12)), (TType.BOOL, 6, lambda: p.writeBool(True)),
                   (TType.STRING, 12, lambda: p.writeString("Stack"))])
        struct(p, [(TType.STRING, 1, lambda: p.writeString("g-2")), (TType.STRING, 2, lambda: p.writeString("beta"))])
        p.writeListEnd()

    p.writeMessageBegin("listNotebooks", TMessageType.REPLY, 7)
    struct(p, [(TType.LIST, 0, notebooks)])
    p.writeMessageEnd()


def create_note_user_exception(p):
    p.writeMessageBegin("createNote", TMessageType.REPLY, 3)
    struct(p, [(TType.STRUCT, 1, lambda: struct(p, [(TType.I32, 1, lambda: p.writeI32(11)),
                                                     (TType.STRING, 2, lambda: p.writeString("Note.content"))]))])
    p.writeMessageEnd()


for name, write in [("listNotebooksCall", list_notebooks_call), ("createNoteCall", create_note_call),
                    ("listNotebooksReply", list_notebooks_reply), ("createNoteUserException", create_note_user_exception)]:
    sys.stdout.write(name + " " + message(write) + "\n")
