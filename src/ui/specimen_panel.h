// The specimen panel that the Measure and Compare pages share in their control groups: the title field,
// the measurement table, the notes field and the clicked-colour swatch with its text.
#pragma once

#include "ui/measure_grid.h"

#include <QColor>
#include <QFrame>
#include <QLineEdit>
#include <QString>
#include <QVBoxLayout>

namespace sporalyx
{

class TMeasureTable;

// The object names and the title's placeholder of one page's panel.
struct TSpecimenPanelNames {
    QString Title;
    QString TitlePlaceholder;
    QString Grid;
    QString Notes;
    QString ColorSwatch;
    QString ClickedColor;
};

struct TSpecimenPanel {
    QLineEdit *Title = nullptr;
    TMeasureGrid *Grid = nullptr;
    QLineEdit *Notes = nullptr;
    QFrame *ColorSwatch = nullptr;
    QLineEdit *ClickedColor = nullptr;

    // Paints the swatch in the clicked colour and writes its text beside it.
    void ShowClickedColor(const QColor &clicked) const;
};

// Adds the panel's rows to layout in the group's order (title, table, "Notes", notes, colour row). A
// read-only panel (editable false) takes no typing in the title, the notes or the table.
TSpecimenPanel AddSpecimenPanel(QVBoxLayout &layout,
    QWidget &group,
    TMeasureTable &table,
    bool editable,
    const TSpecimenPanelNames &names);

} // namespace sporalyx
