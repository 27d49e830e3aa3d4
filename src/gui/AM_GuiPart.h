#pragma once
// The parts the view manager and each control are made of (the registry, the input router, the
// page set, ...; a control's ports, slots, input, menus): each is made with its owner, keeps it by
// reference and is never copied. Editor thread only.

template <class Owner> class AM_PartOf {
  public:
    explicit AM_PartOf(Owner &inOwner) : myOwner(inOwner) {}
    AM_PartOf(const AM_PartOf &) = delete;
    AM_PartOf &operator=(const AM_PartOf &) = delete;

  protected:
    ~AM_PartOf() = default;

    Owner &myOwner;
};
