/*
 * Builds the block of title, table, notes and colour row in a page's control group and later
 * updates its colour row. AddSpecimenPanel creates the widgets as children of the group and
 * returns a struct of plain pointers to them, so the struct can be copied freely but is usable
 * only while the group lives. ShowClickedColor relies on the swatch set up there.
 */
#include "ui/specimen_panel.h"

#include "measure/measure_table.h"
#include "measure/measure_tools.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>

namespace sporalyx
{

void TSpecimenPanel::ShowClickedColor(const QColor &clicked) const
{
    // Changes a copy of the swatch's palette, so its other colour roles stay as they are.
    QPalette palette = ColorSwatch->palette();
    palette.setColor(QPalette::Window, clicked);
    ColorSwatch->setPalette(palette);
    ClickedColor->setText(ClickedColorText(clicked));
}

TSpecimenPanel AddSpecimenPanel(QVBoxLayout &layout,
    QWidget &group,
    TMeasureTable &table,
    bool editable,
    const TSpecimenPanelNames &names)
{
    TSpecimenPanel panel;
    panel.Title = new QLineEdit(&group);
    panel.Title->setObjectName(names.Title);
    panel.Title->setReadOnly(!editable);
    panel.Title->setPlaceholderText(names.TitlePlaceholder);
    layout.addWidget(panel.Title);
    panel.Grid = new TMeasureGrid(table, editable, &group);
    panel.Grid->setObjectName(names.Grid);
    // L, W, D and Q in view, E to H a sideways scroll away: the picture keeps the room.
    panel.Grid->setFixedWidth(panel.Grid->WidthFor(TMeasureTable::colQ + 1) + 2);
    // Stretch 1 gives the table the spare height of the column.
    layout.addWidget(panel.Grid, 1);
    layout.addWidget(new QLabel("Notes", &group));
    panel.Notes = new QLineEdit(&group);
    panel.Notes->setObjectName(names.Notes);
    panel.Notes->setReadOnly(!editable);
    layout.addWidget(panel.Notes);
    auto *colorRow = new QHBoxLayout;
    panel.ColorSwatch = new QFrame(&group);
    panel.ColorSwatch->setObjectName(names.ColorSwatch);
    panel.ColorSwatch->setFrameShape(QFrame::Box);
    panel.ColorSwatch->setFixedSize(24, 20);
    // Without this the frame would not fill itself with the palette's Window colour, the role
    // ShowClickedColor sets.
    panel.ColorSwatch->setAutoFillBackground(true);
    panel.ClickedColor = new QLineEdit(&group);
    panel.ClickedColor->setObjectName(names.ClickedColor);
    panel.ClickedColor->setReadOnly(true);
    colorRow->addWidget(panel.ColorSwatch);
    colorRow->addWidget(panel.ClickedColor, 1);
    layout.addLayout(colorRow);
    return panel;
}

} // namespace sporalyx
