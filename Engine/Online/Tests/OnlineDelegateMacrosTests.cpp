/*
 * Checks the methods that the online delegate macros generate on an interface class: adding a
 * binding, clearing it by handle or by object, and triggering the list. FTestInterface has one
 * event kept per local user and one shared by all, and FListener records each call as text. Each
 * test binds listeners, triggers the events and compares the recorded calls, so a missing, extra
 * or misdirected call shows up.
 */
#include "OnlineDelegateMacros.h"

#include "OnlineTestPrinters.h"

#include <gtest/gtest.h>

namespace
{
	DECLARE_MULTICAST_DELEGATE_TwoParams(FOnTestPlayerEvent, int32 /*LocalUserNum*/, const FString& /*Text*/);
	// The macro is given only the event's base name, so this type and the one above must be that
	// name with F in front, here also with Delegate at the end.
	typedef FOnTestPlayerEvent::FDelegate FOnTestPlayerEventDelegate;
	DECLARE_MULTICAST_DELEGATE_OneParam(FOnTestEvent, int32 /*Value*/);
	typedef FOnTestEvent::FDelegate FOnTestEventDelegate;

	class FTestInterface
	{
	public:
		// Only the parameter after the user number is passed. The number itself is the first
		// argument of the generated methods and reaches the listener too.
		DEFINE_ONLINE_PLAYER_DELEGATE_ONE_PARAM(OnTestPlayerEvent, const FString&);
		DEFINE_ONLINE_DELEGATE_ONE_PARAM(OnTestEvent, int32);
	};

	struct FListener
	{
		void OnPlayerEvent(int32 LocalUserNum, const FString& Text) { Calls.Add(FString::Printf(TEXT("%d:%s"), LocalUserNum, *Text)); }
		void OnEvent(int32 Value) { Calls.Add(FString::Printf(TEXT("%d"), Value)); }
		TArray<FString> Calls;
	};
}

TEST(OnlineDelegateMacros, PerUserListsExistOnlyForLocalUsersInRange)
{
	FTestInterface Interface;
	// CreateRaw keeps a plain pointer and does not extend the listener's life, so nothing may be
	// triggered after the listener is gone.
	FListener Listener;

	const FDelegateHandle User0 =
		Interface.AddOnTestPlayerEventDelegate_Handle(0, FOnTestPlayerEventDelegate::CreateRaw(&Listener, &FListener::OnPlayerEvent));
	// MAX_LOCAL_PLAYERS is 1, so user 0 is the only one in range; 1 and -1 try both sides of it.
	FDelegateHandle User1 =
		Interface.AddOnTestPlayerEventDelegate_Handle(1, FOnTestPlayerEventDelegate::CreateRaw(&Listener, &FListener::OnPlayerEvent));
	const FDelegateHandle Negative =
		Interface.AddOnTestPlayerEventDelegate_Handle(-1, FOnTestPlayerEventDelegate::CreateRaw(&Listener, &FListener::OnPlayerEvent));
	EXPECT_TRUE(User0.IsValid());
	EXPECT_FALSE(User1.IsValid());
	EXPECT_FALSE(Negative.IsValid());

	Interface.TriggerOnTestPlayerEventDelegates(1, TEXT("one"));
	Interface.TriggerOnTestPlayerEventDelegates(-1, TEXT("negative"));
	EXPECT_EQ(Listener.Calls.Num(), 0);

	Interface.TriggerOnTestPlayerEventDelegates(0, TEXT("zero"));
	ASSERT_EQ(Listener.Calls.Num(), 1);
	EXPECT_EQ(Listener.Calls[0], TEXT("0:zero"));

	// Clearing for a user out of range touches neither the lists nor the handle.
	FDelegateHandle Kept = User0;
	Interface.ClearOnTestPlayerEventDelegate_Handle(1, Kept);
	EXPECT_TRUE(Kept.IsValid());
	Interface.TriggerOnTestPlayerEventDelegates(0, TEXT("again"));
	EXPECT_EQ(Listener.Calls.Num(), 2);
}

TEST(OnlineDelegateMacros, ClearByHandleRemovesThatBindingAndResetsTheHandle)
{
	FTestInterface Interface;
	FListener First;
	FListener Second;
	FDelegateHandle FirstHandle =
		Interface.AddOnTestPlayerEventDelegate_Handle(0, FOnTestPlayerEventDelegate::CreateRaw(&First, &FListener::OnPlayerEvent));
	FDelegateHandle SecondHandle = Interface.AddOnTestEventDelegate_Handle(FOnTestEventDelegate::CreateRaw(&Second, &FListener::OnEvent));
	// Shares user 0's list with First, to show that clearing First's handle leaves its neighbour
	// bound. The handle is not needed, as this binding is never cleared.
	Interface.AddOnTestPlayerEventDelegate_Handle(0, FOnTestPlayerEventDelegate::CreateRaw(&Second, &FListener::OnPlayerEvent));

	Interface.ClearOnTestPlayerEventDelegate_Handle(0, FirstHandle);
	Interface.ClearOnTestEventDelegate_Handle(SecondHandle);
	EXPECT_FALSE(FirstHandle.IsValid());
	EXPECT_FALSE(SecondHandle.IsValid());

	Interface.TriggerOnTestPlayerEventDelegates(0, TEXT("x"));
	Interface.TriggerOnTestEventDelegates(7);
	EXPECT_EQ(First.Calls.Num(), 0);
	// A surviving binding on the other event would have added "7" here.
	EXPECT_EQ(Second.Calls, (TArray<FString>{TEXT("0:x")}));
}

TEST(OnlineDelegateMacros, ClearByObjectRemovesEveryBindingOfThatObjectOnly)
{
	FTestInterface Interface;
	FListener Removed;
	FListener Kept;
	Interface.AddOnTestEventDelegate_Handle(FOnTestEventDelegate::CreateRaw(&Removed, &FListener::OnEvent));
	Interface.AddOnTestEventDelegate_Handle(FOnTestEventDelegate::CreateRaw(&Kept, &FListener::OnEvent));
	// Bound a second time, with Kept in between, so that a clear stopping at its first match would
	// leave a call behind.
	Interface.AddOnTestEventDelegate_Handle(FOnTestEventDelegate::CreateRaw(&Removed, &FListener::OnEvent));

	Interface.ClearOnTestEventDelegates(&Removed);
	Interface.TriggerOnTestEventDelegates(3);

	EXPECT_EQ(Removed.Calls.Num(), 0);
	EXPECT_EQ(Kept.Calls, (TArray<FString>{TEXT("3")}));
}

TEST(OnlineDelegateMacros, AnUnboundDelegateIsNotAdded)
{
	FTestInterface Interface;
	EXPECT_FALSE(Interface.AddOnTestEventDelegate_Handle(FOnTestEventDelegate()).IsValid());
	// User 0 is in range, so the invalid handle can come only from the delegate being unbound.
	EXPECT_FALSE(Interface.AddOnTestPlayerEventDelegate_Handle(0, FOnTestPlayerEventDelegate()).IsValid());
}
