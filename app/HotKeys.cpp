#include "app/MainUnit.h"

void TMainForm::RegisterHotKeys() {}

void TMainForm::wmHotKey(vcl::TMessage&) {}
