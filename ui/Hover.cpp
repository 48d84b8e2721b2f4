#include "Hover.h"

#include "Mainwin.h"

namespace vx {

const std::vector<HoverRow> &hoverTable()
{
    static const std::vector<HoverRow> table = {
        {"Label2", 2, kHoverBlue, {}},
        {"ControlHolder", 2, kHoverNavy, {}},
        {"Label6", 6, kHoverRed, {7}},
        {"Label7", 7, kHoverRed, {8, 6}},
        {"Label8", 8, kHoverRed, {7, 6, 9}},
        {"Label9", 9, kHoverRed, {7, 8, 6}},
        {"Frame1", std::nullopt, 0, {2, 1, 4, 5, 15, 16, 19, 7, 8, 6, 9}},
        {"Label13", 13, kHoverRed, {10, 11, 12, 14}},
        {"Label12", 12, kHoverRed, {13, 10, 11, 14}},
        {"Label11", 11, kHoverRed, {13, 10, 12, 14}},
        {"Label14", 14, kHoverRed, {13, 10, 11, 12}},
        {"Label10", 10, kHoverRed, {13, 11, 12, 14}},
        {"Frame2", std::nullopt, 0, {13, 11, 12, 14, 10}},
        {"Label5", 5, kHoverBlue, {2, 1, 4}},
        {"Label4", 4, kHoverBlue, {2, 1, 5}},
        {"Label1", 1, kHoverBlue, {2, 4, 5}},
        {"Label15", 15, kHoverBlue, {16}},
        {"Label16", 16, kHoverBlue, {15, 19}},
        {"Label19", 19, kHoverBlue, {15, 16}},
        {"Picture1", std::nullopt, 0, {2, 1, 4, 5}},
        {"DropHolder", std::nullopt, 0, {2, 1, 4, 5, 15, 16, 19}},
    };
    return table;
}

void ApplyHoverRow(Mainwin &form, const HoverRow &row)
{
    if (row.lit)
        form.label(*row.lit)->setForeColor(row.colour);
    for (const int label : row.black)
        form.label(label)->setForeColor(kHoverBlack);
}

void ConnectHover(Mainwin &form)
{
    for (const HoverRow &row : hoverTable()) {
        QObject *source = form.control(QString::fromLatin1(row.source));
        const auto apply = [&form, &row] { ApplyHoverRow(form, row); };
        if (auto *label = qobject_cast<Label *>(source))
            QObject::connect(label, &Label::mouseMoved, &form, apply);
        else if (auto *box = qobject_cast<PictureBox *>(source))
            QObject::connect(box, &PictureBox::mouseMoved, &form, apply);
        else if (auto *frame = qobject_cast<MenuFrame *>(source))
            QObject::connect(frame, &MenuFrame::mouseMoved, &form, apply);
    }
}

} // namespace vx
