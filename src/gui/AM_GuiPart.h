#pragma once
// The parts the view manager and each control are made of (the registry, the input router, the
// page set, ...; a control's ports, slots, input, menus): each is made with its owner, keeps it by
// reference and is never copied. Editor thread only.

class AM_ViewControl;
class AM_ViewMan;

class AM_ViewManPart {
  public:
    explicit AM_ViewManPart(AM_ViewMan &inViewMan) : myViewMan(inViewMan) {}
    AM_ViewManPart(const AM_ViewManPart &) = delete;
    AM_ViewManPart &operator=(const AM_ViewManPart &) = delete;

  protected:
    ~AM_ViewManPart() = default;

    AM_ViewMan &myViewMan;
};

class AM_ControlPart {
  public:
    explicit AM_ControlPart(AM_ViewControl &inOwner) : myOwner(inOwner) {}
    AM_ControlPart(const AM_ControlPart &) = delete;
    AM_ControlPart &operator=(const AM_ControlPart &) = delete;

  protected:
    ~AM_ControlPart() = default;

    AM_ViewControl &myOwner;
};
