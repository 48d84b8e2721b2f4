// The rules and players of a kept reply: any bytes read without a fault, at most 64 players in
// the order of their numbers, every text short and free of control characters, each rule once.
#include "FuzzTarget.h"
#include "ServerPoll.h"

#include <QSet>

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
    const vx::ServerDetails details = vx::serverDetails(input);
    if (details.players.size() > 64)
        std::abort();
    for (const vx::PolledPlayer &player : details.players) {
        check(player.name);
        if (player.ping < -1 || player.team < -1 || player.team > 254)
            std::abort();
    }
    QSet<QString> keys;
    for (const auto &[key, value] : details.rules) {
        check(key);
        check(value);
        if (key.isEmpty() || key != key.toLower() || key == QLatin1String("queryid") || keys.contains(key))
            std::abort();
        keys.insert(key);
    }
    return 0;
}

std::vector<QByteArray> fuzzSeeds()
{
    return {"\\hostname\\Stand-in Server\\hostport\\7777\\mapname\\CTF-Face\\numplayers\\3\\queryid\\1.1"
            "\\player_0\\Alice\\frags_0\\12\\ping_0\\48\\team_0\\0\\mesh_0\\Male Commando"
            "\\player_2\\Carol\\frags_2\\0\\ping_2\\fast\\team_2\\255\\player_1\\Bob\\frags_1\\-2"
            "\\queryid\\1.2\\final\\",
            "\\player_63\\Last\\player_64\\Nobody\\player_01\\One\\frags_1\\x\\_5\\r\\rank_2nd\\r",
            QByteArray("\\player_0\\\x01\x02\x1b[31m\x7f\x85\xff\\ping_0\\-7\\\\\\", 30),
            "\\FINAL\\\\player_0\\Late", "no backslash at all"};
}
