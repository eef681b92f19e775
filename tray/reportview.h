// A list view in the report style of the program's windows: one row per item, selected whole, several
// at a time, never edited in place. The management screen's log list and the deny-list manager's file
// list are such views.
#pragma once

#include <QAbstractItemView>
#include <QString>
#include <QTreeWidget>

inline QTreeWidget* NewReportView(QWidget* parent, const QString& objectName) {
  auto* view = new QTreeWidget(parent);
  view->setObjectName(objectName);
  view->setRootIsDecorated(false);
  view->setUniformRowHeights(true);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return view;
}
