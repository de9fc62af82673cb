// Private members of the exported classes, reached through an explicit template
// instantiation (which may name private members), so that the tests can call them.
#pragma once

#define TOVREL_PRIVATE_MEMBER(Tag, Type, member)            \
    struct Tag {                                            \
        using type = Type;                                  \
        friend type PrivateMember(Tag);                     \
    };                                                      \
    template <Tag::type pointer> struct Tag##Exposer {      \
        friend Tag::type PrivateMember(Tag) { return pointer; } \
    };                                                      \
    template struct Tag##Exposer<&member>
