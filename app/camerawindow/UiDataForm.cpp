#include "UiDataForm.h"

UiDataForm::UiDataForm(QWidget *parent) : QWidget(parent) { hide(); }

void UiDataForm::onChangePosition(int, int) {}
void UiDataForm::onSetCoordinate(int, int, int, int) {}
void UiDataForm::onSetPTZ(float, float, float) {}
void UiDataForm::onSetMicPos(int, int, int, int) {}
