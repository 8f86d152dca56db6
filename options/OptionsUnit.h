// TOptionsForm: stores the present slider positions as the startup levels and keeps
// the "Use startup settings" choice.
#pragma once

#include <memory>

#include "app/RegistryLease.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class TOptionsForm : public vcl::TForm {
 public:
  explicit TOptionsForm(vcl::TComponent* AOwner);
  ~TOptionsForm() override;

  vcl::TBevel* Bevel1;
  vcl::TButton* OKBtn;
  vcl::TButton* CancelBtn;
  vcl::TButton* SaveButton;
  vcl::TCheckBox* UseBox;

  void FormCreate(vcl::TObject* Sender);
  void FormShow(vcl::TObject* Sender);
  void SaveButtonClick(vcl::TObject* Sender);
  void OKBtnClick(vcl::TObject* Sender);
  void CancelBtnClick(vcl::TObject* Sender);

  // Closing by the close box or Alt+F4 ends like Cancel: the accessor is released. A
  // session-end query while the dialog is open keeps it.
  bool CloseQuery() override;

 private:
  void ReleaseAccessor() { FLease.reset(); }

  // The main window's accessor field, held from each showing until the dialog closes.
  std::unique_ptr<RegistryLease> FLease;
};

extern TOptionsForm* OptionsForm;
