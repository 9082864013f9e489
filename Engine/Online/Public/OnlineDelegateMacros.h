// Accessor families for the delegate lists of the online interfaces.
//
// For a list OnX the class first declares the multicast type and its single form:
//     DECLARE_MULTICAST_DELEGATE_TwoParams(FOnX, int32, bool);
//     typedef FOnX::FDelegate FOnXDelegate;
// and then, inside the class, one of the macros below, which adds the list OnXDelegates and
// these virtual operations:
//     FDelegateHandle AddOnXDelegate_Handle(const FOnXDelegate&)   an unbound delegate is not
//                                                                  added (invalid handle)
//     void ClearOnXDelegate_Handle(FDelegateHandle&)               removes it, resets the handle
//     void ClearOnXDelegates(const void* Object)                  removes every binding to Object
//     void TriggerOnXDelegates(params...)                          calls every bound delegate
//
// The per-local-user form (DEFINE_ONLINE_PLAYER_DELEGATE*) keeps one list per local user
// (MAX_LOCAL_PLAYERS) and takes the int32 LocalUserNum first in every accessor; the delegates
// receive LocalUserNum as their first argument, followed by the N parameters that the macro's
// name counts. For a number outside 0..MAX_LOCAL_PLAYERS-1, Add returns an invalid handle and
// binds nothing, and Clear and Trigger do nothing.
//
// The list itself is protected; the macros leave the class in the public section.
#pragma once

#include "CoreMinimal.h"
#include "OnlineSubsystemTypes.h"

#define KOVO_ONLINE_DELEGATE_LIST(DelegateName, ParamDecl, ParamNames) \
protected: \
	F##DelegateName DelegateName##Delegates; \
\
public: \
	virtual FDelegateHandle Add##DelegateName##Delegate_Handle(const F##DelegateName##Delegate& Delegate) \
	{ \
		if (!Delegate.IsBound()) \
		{ \
			return FDelegateHandle(); \
		} \
		return DelegateName##Delegates.Add(Delegate); \
	} \
	virtual void Clear##DelegateName##Delegate_Handle(FDelegateHandle& Handle) \
	{ \
		DelegateName##Delegates.Remove(Handle); \
		Handle.Reset(); \
	} \
	virtual void Clear##DelegateName##Delegates(const void* Object) \
	{ \
		DelegateName##Delegates.RemoveAll(Object); \
	} \
	virtual void Trigger##DelegateName##Delegates ParamDecl \
	{ \
		DelegateName##Delegates.Broadcast ParamNames; \
	}

#define KOVO_ONLINE_PLAYER_DELEGATE_LIST(DelegateName, ParamDecl, ParamNames) \
protected: \
	F##DelegateName DelegateName##Delegates[MAX_LOCAL_PLAYERS]; \
\
public: \
	virtual FDelegateHandle Add##DelegateName##Delegate_Handle(int32 LocalUserNum, const F##DelegateName##Delegate& Delegate) \
	{ \
		if (LocalUserNum < 0 || LocalUserNum >= MAX_LOCAL_PLAYERS || !Delegate.IsBound()) \
		{ \
			return FDelegateHandle(); \
		} \
		return DelegateName##Delegates[LocalUserNum].Add(Delegate); \
	} \
	virtual void Clear##DelegateName##Delegate_Handle(int32 LocalUserNum, FDelegateHandle& Handle) \
	{ \
		if (LocalUserNum >= 0 && LocalUserNum < MAX_LOCAL_PLAYERS) \
		{ \
			DelegateName##Delegates[LocalUserNum].Remove(Handle); \
			Handle.Reset(); \
		} \
	} \
	virtual void Clear##DelegateName##Delegates(int32 LocalUserNum, const void* Object) \
	{ \
		if (LocalUserNum >= 0 && LocalUserNum < MAX_LOCAL_PLAYERS) \
		{ \
			DelegateName##Delegates[LocalUserNum].RemoveAll(Object); \
		} \
	} \
	virtual void Trigger##DelegateName##Delegates ParamDecl \
	{ \
		if (LocalUserNum >= 0 && LocalUserNum < MAX_LOCAL_PLAYERS) \
		{ \
			DelegateName##Delegates[LocalUserNum].Broadcast ParamNames; \
		} \
	}

// Lists shared by all callers.
#define DEFINE_ONLINE_DELEGATE(DelegateName) \
	KOVO_ONLINE_DELEGATE_LIST(DelegateName, (), ())
#define DEFINE_ONLINE_DELEGATE_ONE_PARAM(DelegateName, P1) \
	KOVO_ONLINE_DELEGATE_LIST(DelegateName, (P1 Param1), (Param1))
#define DEFINE_ONLINE_DELEGATE_TWO_PARAM(DelegateName, P1, P2) \
	KOVO_ONLINE_DELEGATE_LIST(DelegateName, (P1 Param1, P2 Param2), (Param1, Param2))
#define DEFINE_ONLINE_DELEGATE_THREE_PARAM(DelegateName, P1, P2, P3) \
	KOVO_ONLINE_DELEGATE_LIST(DelegateName, (P1 Param1, P2 Param2, P3 Param3), (Param1, Param2, Param3))
#define DEFINE_ONLINE_DELEGATE_FOUR_PARAM(DelegateName, P1, P2, P3, P4) \
	KOVO_ONLINE_DELEGATE_LIST(DelegateName, (P1 Param1, P2 Param2, P3 Param3, P4 Param4), \
		(Param1, Param2, Param3, Param4))
#define DEFINE_ONLINE_DELEGATE_FIVE_PARAM(DelegateName, P1, P2, P3, P4, P5) \
	KOVO_ONLINE_DELEGATE_LIST(DelegateName, (P1 Param1, P2 Param2, P3 Param3, P4 Param4, P5 Param5), \
		(Param1, Param2, Param3, Param4, Param5))
#define DEFINE_ONLINE_DELEGATE_SIX_PARAM(DelegateName, P1, P2, P3, P4, P5, P6) \
	KOVO_ONLINE_DELEGATE_LIST(DelegateName, (P1 Param1, P2 Param2, P3 Param3, P4 Param4, P5 Param5, P6 Param6), \
		(Param1, Param2, Param3, Param4, Param5, Param6))

// Lists per local user. The count is of the parameters after LocalUserNum.
#define DEFINE_ONLINE_PLAYER_DELEGATE(DelegateName) \
	KOVO_ONLINE_PLAYER_DELEGATE_LIST(DelegateName, (int32 LocalUserNum), (LocalUserNum))
#define DEFINE_ONLINE_PLAYER_DELEGATE_ONE_PARAM(DelegateName, P1) \
	KOVO_ONLINE_PLAYER_DELEGATE_LIST(DelegateName, (int32 LocalUserNum, P1 Param1), (LocalUserNum, Param1))
#define DEFINE_ONLINE_PLAYER_DELEGATE_TWO_PARAM(DelegateName, P1, P2) \
	KOVO_ONLINE_PLAYER_DELEGATE_LIST(DelegateName, (int32 LocalUserNum, P1 Param1, P2 Param2), \
		(LocalUserNum, Param1, Param2))
#define DEFINE_ONLINE_PLAYER_DELEGATE_THREE_PARAM(DelegateName, P1, P2, P3) \
	KOVO_ONLINE_PLAYER_DELEGATE_LIST(DelegateName, (int32 LocalUserNum, P1 Param1, P2 Param2, P3 Param3), \
		(LocalUserNum, Param1, Param2, Param3))
#define DEFINE_ONLINE_PLAYER_DELEGATE_FOUR_PARAM(DelegateName, P1, P2, P3, P4) \
	KOVO_ONLINE_PLAYER_DELEGATE_LIST(DelegateName, (int32 LocalUserNum, P1 Param1, P2 Param2, P3 Param3, P4 Param4), \
		(LocalUserNum, Param1, Param2, Param3, Param4))
#define DEFINE_ONLINE_PLAYER_DELEGATE_FIVE_PARAM(DelegateName, P1, P2, P3, P4, P5) \
	KOVO_ONLINE_PLAYER_DELEGATE_LIST(DelegateName, \
		(int32 LocalUserNum, P1 Param1, P2 Param2, P3 Param3, P4 Param4, P5 Param5), \
		(LocalUserNum, Param1, Param2, Param3, Param4, Param5))
