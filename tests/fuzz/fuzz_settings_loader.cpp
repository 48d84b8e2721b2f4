// The settings loader: any bytes are judged and parsed without a fault, within the cap on
// keys, and what is parsed is written so that it reads back the same.
#include "FuzzTarget.h"
#include "IniFile.h"
#include "SettingsStore.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    vx::isSettingsText(bytes);
    const QList<vx::ini::Entry> entries = vx::ini::parse(bytes);
    if (entries.size() > vx::ini::kMaxEntries)
        std::abort();
    if (vx::ini::parse(vx::ini::format(entries)) != entries)
        std::abort();
    return 0;
}

std::vector<QByteArray> fuzzSeeds()
{
    return {"[Settings]\nEXEU=c:\\\\unreal\\\\system\\\\unreal.exe\nEXEUT=\nWPL=Yes\n",
            "\xef\xbb\xbf; comment\r\n[Settings]\r\nEXEU=\"C:\\\\Program Files\\\\UT; x\" ; note\r\n",
            "[%General]\na%20b=\\x41\\102\\t\"q\\\"\"\n[General]\nk=@@v\nl=@Invalid()\nm=@String(a\\0b)\n",
            "stray line\n[Settings\nEXEU=con\\\ntinued\nv=\"multi\nline\"\n=x\n",
            "[a%U00e4\\b]\nkey\\sub=\\xd83d\\xde00 \\377\n"};
}
