// A server's reply, split into packets by the input's own bytes: any bytes parse without a
// fault, the budget holds, and every value kept is short and free of control characters.
#include "FuzzTarget.h"
#include "ServerQuery.h"

#include <cstdlib>

namespace {

void check(const QString &text)
{
    checkCleanText(text, vx::kReplyValueLength);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const vx::ReplyPacket whole = vx::parseReplyPacket(input);
    for (const auto &[key, value] : whole.pairs) {
        check(key);
        check(value);
        if (key.isEmpty() || key != key.toLower())
            std::abort();
    }

    // A 0xFE byte ends a packet, as a datagram boundary would.
    vx::ServerReply reply;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '\xfe') {
            reply.add(input.sliced(start, i - start));
            start = i + 1;
        }
    }
    if (reply.size() > vx::kReplyBudget)
        std::abort();
    const vx::ServerInfo info = reply.info();
    for (const QString &text : {info.hostName, info.mapName, info.mapTitle, info.gameType})
        check(text);
    if (info.players < -1 || info.maxPlayers < -1 || info.players > 65535 || info.maxPlayers > 65535)
        std::abort();
    return 0;
}

std::vector<QByteArray> fuzzSeeds()
{
    return {"\\hostname\\Stand-in Server\\hostport\\7777\\maptitle\\Facing Worlds\\mapname\\CTF-Face"
            "\\gametype\\CTFGame\\numplayers\\7\\maxplayers\\12\\password\\False\\queryid\\1.1\\final\\",
            "\\hostname\\A\\queryid\\2.1\xfe\\mapname\\DM-Deck16\\queryid\\2.2\xfe\\numplayers\\3\\final\\",
            QByteArray("\\k\\\x01\x02\x1b[31m\x7f\x85\xff\\\\\\", 14),
            "\\FINAL\\\\late\\value",
            "no backslash at all"};
}
