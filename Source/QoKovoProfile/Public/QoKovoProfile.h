// The game's profile: the profile base that finds item templates, and the one concrete
// profile with the game's stats and profile commands.
#pragma once

#include "KovoProfile.h"
#include "QoKovoProfileTypes.h"

class UQoKovoProfileManager;

class QOKOVOPROFILE_API UQoKovoProfileBase : public UKovoProfile
{
	DECLARE_KOVO_REFLECTED_CLASS(UQoKovoProfileBase, UKovoProfile, "QoKovoProfile")

public:
	virtual void Initialize(UKovoProfileGroup* InProfileGroup, const FString& InProfileId) override;
	// The profile never makes item objects of its own.
	virtual UObject* CreateItemInstance(UClass* ItemClass, const FString& ItemId) override;
	virtual void ItemPostLoad(FKovoItem& Item) override;

	// The asset of the class (or a subclass, or under an earlier class name) named by the
	// part of the template id after its first '.'; null when there is none.
	UObject* GetItemTemplateObject(UClass* TemplateClass, const FString& TemplateId) const;
	// Appends the profile's items of that template type (the array is not emptied).
	void GetItemsByTemplateType(TArray<TSharedRef<const FKovoItem>>& OutItems, const FString& TemplateType) const;
	// Appends the template objects of those items, skipping items without one.
	void GetItemsByTemplateType(TArray<UObject*>& OutObjects, const FString& TemplateType) const;

	// The owning manager's IsSharedAccount; false without a manager.
	bool IsSharedProfile() const;
	// The manager that made the profile; a profile made elsewhere gets an empty manager.
	const UQoKovoProfileManager& GetProfileManager() const;
	EQoKovoProfile::Type GetProfileType() const { return ProfileType; }

protected:
	EQoKovoProfile::Type ProfileType = EQoKovoProfile::None;
	TWeakObjectPtr<UQoKovoProfileManager> ProfileManager;

	friend class UQoKovoProfileManager;
};

class QOKOVOPROFILE_API UQoKovoProfile : public UQoKovoProfileBase
{
	DECLARE_KOVO_REFLECTED_CLASS(UQoKovoProfile, UQoKovoProfileBase, "QoKovoProfile")

public:
	virtual void Initialize(UKovoProfileGroup* InProfileGroup, const FString& InProfileId) override;

	// "XP", clamped to the int32 range; 0 without it.
	int32 GetXP() const;
	// "Avatar"; "Qo.Avatar.0" without it.
	FName GetAvatar() const;
	// "CountryFlag"; "Sorvane" without it.
	FName GetCountryFlag() const;
	// "BlueStars" for the tag "REWARD_BlueStars", else "GoldStars"; clamped; 0 without it.
	int32 GetChallengeStars(FName RewardTag) const;

	// Profile commands; the result reaches the context's delegate.
	void CheckForStuff(const FClientUrlContext& Context);
	// Sent only by a dedicated server.
	void GrantXP(int32 xpAmount, const FDedicatedServerUrlContext& Context);
	void SetAvatarAndFlag(const FString& newAvatar, const FString& newFlag, const FClientUrlContext& Context);
	void SetStars(int32 newGoldStars, int32 newBlueStars, const FClientUrlContext& Context);
};
