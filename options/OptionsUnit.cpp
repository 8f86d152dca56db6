/*
 * Builds a fixed-size dialog in code and moves two kinds of data, the slider positions and one
 * check box, to the settings key through a registry accessor leased from the main window. Creation
 * reads the check box under a short lease. Each showing takes a new lease, which the button
 * handlers share and closing gives back. Saving the levels writes them at once and leaves the
 * dialog open, while the check box is written only by OK.
 */
#include "options/OptionsUnit.h"

#include "app/ChannelTable.h"
#include "app/MainUnit.h"
#include "app/SettingsKey.h"

TOptionsForm* OptionsForm = nullptr;

TOptionsForm::TOptionsForm(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  using namespace vcl;
  SetCaption("Options");
  SetBorderStyle(bsDialog);
  SetBorderIcons({biSystemMenu});
  SetPosition(poScreenCenter);
  SetClientWidth(313);
  SetClientHeight(214);
  SetColor(clBtnFace);

  Bevel1 = new TBevel(this);
  Bevel1->SetParent(this);
  Bevel1->SetBounds(8, 8, 297, 161);
  Bevel1->SetShape(bsFrame);

  auto makeButton = [this](int left, int top, int width, const char* caption, const char* name,
                           const char* description, TModalResult result, TNotifyEvent onClick) {
    auto* button = new TButton(this);
    button->SetParent(this);
    button->SetBounds(left, top, width, 25);
    button->SetCaption(caption);
    button->SetAccessibleName(name);
    button->SetAccessibleDescription(description);
    button->SetModalResult(result);
    button->SetOnClick(std::move(onClick));
    return button;
  };
  OKBtn = makeButton(79, 180, 75, "OK", "OK", "Keeps the Use startup settings choice", mrOk,
                     [this](TObject* Sender) { OKBtnClick(Sender); });
  OKBtn->SetDefault(true);
  CancelBtn = makeButton(159, 180, 75, "Cancel", "Cancel", "Closes without keeping the choice",
                         mrCancel, [this](TObject* Sender) { CancelBtnClick(Sender); });
  CancelBtn->SetCancel(true);
  // The result mrNone leaves the modal dialog open after a save, so OK or Cancel can still follow.
  SaveButton = makeButton(96, 24, 129, "Save startup settings ", "Save startup settings",
                          "Stores the present slider positions as the startup levels", mrNone,
                          [this](TObject* Sender) { SaveButtonClick(Sender); });

  UseBox = new TCheckBox(this);
  UseBox->SetParent(this);
  UseBox->SetBounds(96, 72, 129, 17);
  UseBox->SetCaption("Use startup settings");
  UseBox->SetAccessibleName("Use startup settings");
  UseBox->SetAccessibleDescription("Puts the startup levels on the card at start and at exit");
  UseBox->SetChecked(false);

  OKBtn->SetTabOrder(0);
  CancelBtn->SetTabOrder(1);
  SaveButton->SetTabOrder(2);
  UseBox->SetTabOrder(3);

  SetOnCreate([this](TObject* Sender) { FormCreate(Sender); });
  SetOnShow([this](TObject* Sender) { FormShow(Sender); });
}

TOptionsForm::~TOptionsForm() {
  ReleaseAccessor();
  // Cleared only while it still points here: destroying one form must not wipe the pointer to
  // another.
  if (OptionsForm == this) OptionsForm = nullptr;
}

void TOptionsForm::FormCreate(vcl::TObject*) {
  const RegistryLease lease(MainForm->FRegistry);
  // If the key does not open, the box keeps the unchecked state set in the constructor.
  if (!OpenSettingsKey(lease.Registry())) return;
  UseBox->SetChecked(lease.Registry().ReadBool("usebox"));
}

void TOptionsForm::FormShow(vcl::TObject*) {
  // The old lease goes first: the assignment below builds the new lease before it drops the old
  // one, so two would otherwise overlap on the same accessor field.
  ReleaseAccessor();
  FLease = std::make_unique<RegistryLease>(MainForm->FRegistry);
  // Without the key open, Save and OK write nowhere rather than into another key.
  if (!OpenSettingsKey(FLease->Registry())) ReleaseAccessor();
}

void TOptionsForm::SaveButtonClick(vcl::TObject*) {
  if (!FLease) return;
  vcl::TRegistry& reg = FLease->Registry();
  // Each strip pairs a value name with a pointer to a slider member of the main form, so the
  // channel table alone decides what is stored.
  for (const ChannelStrip& strip : Channels())
    reg.WriteInteger(strip.ValueName, (MainForm->*strip.Slider)->Position());
}

void TOptionsForm::OKBtnClick(vcl::TObject*) {
  // The accessor goes whether or not the write succeeds; the dialog closes either way.
  const std::unique_ptr<RegistryLease> lease = std::move(FLease);
  if (lease) lease->Registry().WriteBool("usebox", UseBox->Checked());
}

void TOptionsForm::CancelBtnClick(vcl::TObject*) {
  ReleaseAccessor();
}

bool TOptionsForm::CloseQuery() {
  const bool canClose = vcl::TForm::CloseQuery();
  // Only a dialog that really closes lets its accessor go: a session-end query asked
  // while it is open may still be refused, and the dialog then goes on working.
  if (canClose && (!Modal() || ModalResult() != vcl::mrNone)) ReleaseAccessor();
  return canClose;
}
