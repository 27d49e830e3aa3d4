#pragma once
#include <cstdint>

class AM_AudioMan;
class AM_PresetModel;

// One renaming: an old module or parameter name and the name it has now.
struct AM_NamePair {
    char oldName[8];
    char newName[8];
};
static_assert(sizeof(AM_NamePair) == 16, "name pairs are 16 bytes");

// A value correction after an imported preset was read.
struct AM_AdapterRule {
    char module[8];
    char parameter[8];
    std::int32_t operation; // 0 v*a, 1 v*a+b, 2 (v-b)*a+b, 3 v+a, 4 a, other: unchanged
    float a;
    float b;
};
static_assert(sizeof(AM_AdapterRule) == 28, "rules are 28 bytes");

// Lets the preset reader load a preset of another product or edition (found by its "#AM=" name):
// renames module sections and parameter keys while the text is read, may load a template first,
// and corrects values by rules afterwards. Derived adapters fill the tables with static data that
// outlives the adapter; the base owns none of it.
class AM_PresetAdapter {
  public:
    AM_PresetAdapter(AM_AudioMan *inAudioMan, std::uint32_t inPluginId, const char *inProductName);
    virtual ~AM_PresetAdapter() = default;

    // Renames inName in place (it has room for 8 characters); true when the module, by its new
    // name, has a group of parameter aliases.
    virtual bool renameModule(char *ioName);
    // The key to use for inKey in the module that renameModule last found aliases for (valid until
    // the next call).
    virtual const char *renameParameter(const char *inKey);
    // Applies the rules in table order to the parameters that exist.
    virtual void applyRules(AM_PresetModel &inParams);
    // Whether the parameters an imported preset does not name get their defaults.
    virtual bool useDefaults() { return true; }
    // A derived adapter loads its template patch here (a nested load through the audio manager).
    virtual void loadTemplate() {}

    const char *getProductName() const { return myProductName; }
    std::uint32_t getPluginId() const { return myPluginId; }

  protected:
    void setModuleRenames(const AM_NamePair *inPairs, int inCount);
    void setParameterAliases(const AM_NamePair *inPairs, int inCount);
    void setRules(const AM_AdapterRule *inRules, int inCount);

    AM_AudioMan *myAudioMan;

  private:
    std::uint32_t myPluginId;
    char myProductName[32];
    const AM_NamePair *myModuleRenames = nullptr;
    int myNumModuleRenames = 0;
    const AM_NamePair *myParameterAliases = nullptr;
    int myNumParameterAliases = 0;
    const AM_AdapterRule *myRules = nullptr;
    int myNumRules = 0;
    int myAliasStart = 0;
    char myRenamedKey[8] = {};
};
