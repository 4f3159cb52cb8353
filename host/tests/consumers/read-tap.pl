#!/usr/bin/perl
# Reads TAP on standard input with TAP::Parser, the reader of prove, and
# prints what it understood as JSON: counts, parse errors, each YAML block.
use strict;
use warnings;
use JSON::PP;
use TAP::Parser;

my $tap = do { local $/; <STDIN> };
my $parser = TAP::Parser->new({ tap => $tap });
my @yaml;
while (my $result = $parser->next) {
    push @yaml, $result->data if $result->is_yaml;
}
print JSON::PP->new->canonical->encode({
    tests_run => $parser->tests_run + 0, passed => scalar(my @p = $parser->passed),
    failed => scalar(my @f = $parser->failed), skipped => scalar(my @s = $parser->skipped),
    planned => $parser->tests_planned + 0, parse_errors => [$parser->parse_errors], yaml => \@yaml,
}), "\n";
