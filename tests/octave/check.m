function check(cond, what)
  % Prints one line per check; a failure prints FAILED, which fails the test.
  if cond
    printf('ok      %s\n', what);
  else
    printf('FAILED  %s\n', what);
  end
end
