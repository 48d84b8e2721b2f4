#include "Layout.h"

namespace vx {

// clang-format off
const std::vector<ControlDesign> &layoutTable()
{
    // name, kind, container, left, top, width, height (twips), caption,
    // fore, back, alignment, sunken border, hidden, picture, bold title font, engraving twin
    static const std::vector<ControlDesign> table = {
        {"Timer1", ControlKind::Timer, "Mainwin", 0, 0, 0, 0, "", std::nullopt, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Picture1", ControlKind::PictureBox, "Mainwin", 1890, 420, 2550, 1275, "", std::nullopt, 0x404040u, Qt::AlignLeft, true, false, Art::None, false, false},
        {"UMapList", ControlKind::FileListBox, "Picture1", 30, 30, 2415, 690, "", 0x000000u, 0xE0E0E0u, Qt::AlignLeft, false, false, Art::None, false, false},
        {"txtMapDate", ControlKind::TextBox, "Picture1", 30, 710, 2415, 240, "", std::nullopt, 0xE0E0E0u, Qt::AlignLeft, false, false, Art::None, false, false},
        {"txtMapSize", ControlKind::TextBox, "Picture1", 30, 930, 2415, 240, "", std::nullopt, 0xE0E0E0u, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Frame2", ControlKind::Frame, "Mainwin", 180, 3000, 4335, 1455, "", std::nullopt, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Label14", ControlKind::Label, "Frame2", 120, 840, 1095, 255, "Domination", 0x000000u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Label10", ControlKind::Label, "Frame2", 120, 1080, 1095, 255, "Map Information", 0x000000u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Label11", ControlKind::Label, "Frame2", 120, 600, 1095, 255, "Capture The Flag", 0x000000u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Label12", ControlKind::Label, "Frame2", 120, 360, 975, 255, "Assault", 0x000000u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Label13", ControlKind::Label, "Frame2", 120, 120, 975, 255, "DeathMatch", 0x000000u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Label29", ControlKind::Label, "Frame2", 110, 110, 975, 255, "DeathMatch", 0xFFFFFFu, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, true},
        {"Label28", ControlKind::Label, "Frame2", 130, 130, 975, 255, "DeathMatch", 0x808080u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, true},
        {"Label31", ControlKind::Label, "Frame2", 110, 350, 975, 255, "Assault", 0xFFFFFFu, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, true},
        {"Label30", ControlKind::Label, "Frame2", 130, 370, 975, 255, "Assault", 0x808080u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, true},
        {"Label33", ControlKind::Label, "Frame2", 110, 590, 1095, 255, "Capture The Flag", 0xFFFFFFu, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, true},
        {"Label32", ControlKind::Label, "Frame2", 130, 610, 1095, 255, "Capture The Flag", 0x808080u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, true},
        {"Label35", ControlKind::Label, "Frame2", 110, 830, 1095, 255, "Domination", 0xFFFFFFu, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, true},
        {"Label34", ControlKind::Label, "Frame2", 130, 850, 1095, 255, "Domination", 0x808080u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, true},
        {"Label37", ControlKind::Label, "Frame2", 110, 1070, 1095, 255, "Map Information", 0xFFFFFFu, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, true},
        {"Label36", ControlKind::Label, "Frame2", 130, 1090, 1095, 255, "Map Information", 0x808080u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, true},
        {"shit", ControlKind::CommandButton, "Mainwin", 120, 5640, 4455, 255, "Shit", std::nullopt, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"ControlHolder", ControlKind::PictureBox, "Mainwin", 60, 300, 4515, 1635, "", std::nullopt, 0xC0C0C0u, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Frame1", ControlKind::Frame, "ControlHolder", 120, 0, 4335, 1455, "", std::nullopt, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Label6", ControlKind::Label, "Frame1", 120, 120, 975, 255, "DeathMatch", 0x000000u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Label7", ControlKind::Label, "Frame1", 120, 360, 975, 255, "DarkMatch", 0x000000u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Label8", ControlKind::Label, "Frame1", 120, 600, 1095, 255, "Capture The Flag", 0x000000u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Label9", ControlKind::Label, "Frame1", 120, 1080, 1095, 255, "Map Information", 0x000000u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Label27", ControlKind::Label, "Frame1", 110, 110, 975, 255, "DeathMatch", 0xFFFFFFu, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, true},
        {"Label20", ControlKind::Label, "Frame1", 130, 135, 975, 255, "DeathMatch", 0x808080u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, true},
        {"Label26", ControlKind::Label, "Frame1", 110, 350, 975, 255, "DarkMatch", 0xFFFFFFu, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, true},
        {"Label21", ControlKind::Label, "Frame1", 130, 370, 975, 255, "DarkMatch", 0x808080u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, true},
        {"Label25", ControlKind::Label, "Frame1", 110, 590, 1095, 255, "Capture The Flag", 0xFFFFFFu, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, true},
        {"Label22", ControlKind::Label, "Frame1", 130, 610, 1095, 255, "Capture The Flag", 0x808080u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, true},
        {"Label24", ControlKind::Label, "Frame1", 110, 1070, 1095, 255, "Map Information", 0xFFFFFFu, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, true},
        {"Label23", ControlKind::Label, "Frame1", 130, 1090, 1095, 255, "Map Information", 0x808080u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, true},
        {"Label2", ControlKind::Label, "ControlHolder", 3840, 1440, 615, 255, "Options...", 0x000000u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Label17", ControlKind::Label, "ControlHolder", 120, 1440, 4335, 255, "Unreal Maps Selected", 0x282C2Du, std::nullopt, Qt::AlignHCenter, false, false, Art::None, false, false},
        {"DropHolder", ControlKind::PictureBox, "Mainwin", 120, 1965, 4455, 1050, "", std::nullopt, std::nullopt, Qt::AlignLeft, false, false, Art::Panel, false, false},
        {"btnUp", ControlKind::ArrowButton, "DropHolder", 4095, 735, 165, 165, "t", std::nullopt, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Label19", ControlKind::Label, "DropHolder", 2880, 0, 855, 255, "Gaming Links", 0x000000u, std::nullopt, Qt::AlignRight, false, false, Art::None, false, false},
        {"Label16", ControlKind::Label, "DropHolder", 2400, 600, 1455, 255, "Vantorix Setup", 0x000000u, std::nullopt, Qt::AlignRight, false, false, Art::None, false, false},
        {"Label15", ControlKind::Label, "DropHolder", 3000, 795, 855, 255, "Join Server", 0x000000u, std::nullopt, Qt::AlignRight, false, false, Art::None, false, false},
        {"Label5", ControlKind::Label, "DropHolder", 200, 360, 1695, 255, "Unreal Tournament Maps", 0x000000u, std::nullopt, Qt::AlignHCenter, false, false, Art::None, false, false},
        {"Label4", ControlKind::Label, "DropHolder", 170, 580, 975, 255, "Unreal Maps", 0x000000u, std::nullopt, Qt::AlignHCenter, false, false, Art::None, false, false},
        {"Label1", ControlKind::Label, "DropHolder", 150, 795, 1095, 255, "DudiDoze Maps", 0x000000u, std::nullopt, Qt::AlignHCenter, false, false, Art::None, false, false},
        {"DropBitHider", ControlKind::PictureBox, "Mainwin", 120, 1260, 4455, 1005, "", std::nullopt, std::nullopt, Qt::AlignLeft, false, false, Art::Seam, false, false},
        {"SetupPic", ControlKind::PictureBox, "Mainwin", 120, 4560, 4455, 1050, "", std::nullopt, std::nullopt, Qt::AlignLeft, false, false, Art::Panel, false, false},
        {"Command3", ControlKind::CommandButton, "SetupPic", 3720, 555, 255, 255, "...", std::nullopt, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Command2", ControlKind::CommandButton, "SetupPic", 3720, 315, 255, 255, "...", std::nullopt, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"UnrealTournamentPath", ControlKind::TextBox, "SetupPic", 1800, 555, 1935, 240, "c:\\unrealtournament\\system\\unrealtournament.exe", std::nullopt, 0xFFFFFFu, Qt::AlignLeft, true, false, Art::None, false, false},
        {"UnrealPath", ControlKind::TextBox, "SetupPic", 1800, 315, 1935, 255, "c:\\unreal\\system\\unreal.exe", std::nullopt, 0xFFFFFFu, Qt::AlignLeft, true, false, Art::None, false, false},
        {"Command1", ControlKind::ArrowButton, "SetupPic", 4095, 735, 165, 165, "t", std::nullopt, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Label40", ControlKind::Label, "SetupPic", 2760, 810, 1095, 255, "Options Menu", 0x000000u, std::nullopt, Qt::AlignRight, false, false, Art::None, false, false},
        {"Label38", ControlKind::Label, "SetupPic", 360, 810, 2655, 135, "Date and Time", std::nullopt, std::nullopt, Qt::AlignHCenter, false, false, Art::None, false, false},
        {"Label42", ControlKind::Label, "SetupPic", 120, 630, 1455, 255, "Unreal Executable :", 0x000000u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Label41", ControlKind::Label, "SetupPic", 120, 405, 1575, 255, "Tournament Executable :", 0x000000u, std::nullopt, Qt::AlignLeft, false, false, Art::None, false, false},
        {"Label3", ControlKind::Label, "Mainwin", 360, 45, 3015, 255, "Vantorix Pro Version 2", 0xC0FFFFu, std::nullopt, Qt::AlignLeft, false, false, Art::None, true, false},
        {"TempHolder", ControlKind::Image, "Mainwin", 3180, 0, 255, 255, "", std::nullopt, std::nullopt, Qt::AlignLeft, false, true, Art::None, false, false},
        {"CloseHolder", ControlKind::Image, "Mainwin", 3660, 0, 240, 210, "", std::nullopt, std::nullopt, Qt::AlignLeft, false, true, Art::ClosePressed, false, false},
        {"MinHolder", ControlKind::Image, "Mainwin", 3420, 0, 240, 210, "", std::nullopt, std::nullopt, Qt::AlignLeft, false, true, Art::MinPressed, false, false},
        {"Min", ControlKind::Image, "Mainwin", 3930, 45, 240, 210, "", std::nullopt, std::nullopt, Qt::AlignLeft, false, false, Art::MinRaised, false, false},
        {"CloseB", ControlKind::Image, "Mainwin", 4200, 45, 240, 210, "", std::nullopt, std::nullopt, Qt::AlignLeft, false, false, Art::CloseRaised, false, false},
        {"Label18", ControlKind::Label, "Mainwin", 375, 75, 3015, 255, "Vantorix Pro Version 2", 0x282C2Du, std::nullopt, Qt::AlignLeft, false, false, Art::None, true, false},
    };
    return table;
}
// clang-format on

const std::vector<const char *> &tabOrder()
{
    static const std::vector<const char *> order = {"DropHolder",
                                                    "DropBitHider",
                                                    "btnUp",
                                                    "ControlHolder",
                                                    "shit",
                                                    "Picture1",
                                                    "UMapList",
                                                    "SetupPic",
                                                    "Command1",
                                                    "UnrealPath",
                                                    "UnrealTournamentPath",
                                                    "Command2",
                                                    "Command3",
                                                    "txtMapDate",
                                                    "txtMapSize"};
    return order;
}

} // namespace vx
