/*
 * Wraps libstrophe's C calls so that callers read strings and build stanzas through owned
 * pointers. The lookups turn a null stanza or a missing item into an empty string or nullptr,
 * which lets ChildText chain Child and Text unchecked. New elements stay owned by the caller, and
 * are released with it, until AddChild hands them to a parent.
 */
#include "XmppStanza.h"

#include "XmppTypedMessage.h"

std::string XmppStanza::Attribute(xmpp_stanza_t* Stanza, const char* Name)
{
	const char* Value = Stanza ? xmpp_stanza_get_attribute(Stanza, Name) : nullptr;
	return Value ? std::string(Value) : std::string();
}

xmpp_stanza_t* XmppStanza::Child(xmpp_stanza_t* Stanza, const char* Name, const char* Ns)
{
	if (!Stanza)
	{
		return nullptr;
	}
	return Ns ? xmpp_stanza_get_child_by_name_and_ns(Stanza, Name, Ns) : xmpp_stanza_get_child_by_name(Stanza, Name);
}

std::string XmppStanza::Text(xmpp_stanza_t* Stanza)
{
	if (!Stanza)
	{
		return std::string();
	}
	char* Raw = xmpp_stanza_get_text(Stanza);
	if (!Raw)
	{
		return std::string();
	}
	std::string Result(Raw);
	// Raw is a separate allocation the caller must free through the stanza's context, so it is
	// copied into Result first.
	xmpp_free(xmpp_stanza_get_context(Stanza), Raw);
	return Result;
}

std::string XmppStanza::ChildText(xmpp_stanza_t* Stanza, const char* Name, const char* Ns)
{
	return Text(Child(Stanza, Name, Ns));
}

XmppStanza::FOwned XmppStanza::NewElement(xmpp_ctx_t* Ctx, const char* Name, const char* Ns)
{
	FOwned Element(xmpp_stanza_new(Ctx));
	xmpp_stanza_set_name(Element.get(), Name);
	if (Ns)
	{
		xmpp_stanza_set_ns(Element.get(), Ns);
	}
	return Element;
}

void XmppStanza::AddTextChild(xmpp_ctx_t* Ctx, xmpp_stanza_t* Parent, const char* Name, const std::string& Text)
{
	FOwned Element = NewElement(Ctx, Name);
	FOwned TextNode(xmpp_stanza_new(Ctx));
	const std::string Clean = XmppText::ForXml(Text);
	xmpp_stanza_set_text_with_size(TextNode.get(), Clean.data(), Clean.size());
	AddChild(Element.get(), std::move(TextNode));
	AddChild(Parent, std::move(Element));
}

void XmppStanza::AddChild(xmpp_stanza_t* Parent, FOwned Child)
{
	// The 0 stops libstrophe taking a reference of its own: release() gives Parent ours, and with
	// 1 that reference would leak.
	xmpp_stanza_add_child_ex(Parent, Child.release(), 0);
}

std::string XmppStanza::Describe(xmpp_stanza_t* Stanza)
{
	const char* Name = xmpp_stanza_get_name(Stanza);
	std::string Text = "<";
	Text += Name ? Name : "?";
	for (const char* Key : {"type", "from", "to", "id"})
	{
		const std::string Value = Attribute(Stanza, Key);
		if (!Value.empty())
		{
			Text += std::string(" ") + Key + "='" + Value + "'";
		}
	}
	return Text + ">";
}

std::string XmppStanza::ErrorCondition(xmpp_stanza_t* Stanza)
{
	xmpp_stanza_t* Error = Child(Stanza, "error");
	for (xmpp_stanza_t* Item = Error ? xmpp_stanza_get_children(Error) : nullptr; Item; Item = xmpp_stanza_get_next(Item))
	{
		// Text nodes between the elements get a null name and are passed over. With the children
		// "text" and "not-authorized", the loop returns the second.
		const char* Name = xmpp_stanza_is_tag(Item) ? xmpp_stanza_get_name(Item) : nullptr;
		if (Name && std::string(Name) != "text")
		{
			return Name;
		}
	}
	return "undefined-condition";
}
