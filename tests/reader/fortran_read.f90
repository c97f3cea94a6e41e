! The solver's formatted read of one number field, for the reader's tests.
!
! Each line of standard input is "KIND FORMAT|TEXT|": KIND r4, r8 or i4 (the
! variable read into: real32, real64, int32), FORMAT an edit descriptor list
! such as (1PE15.8), TEXT the field. The text is written as one record of a
! formatted file (CR LF at its end, as a deck's) and read back with the
! format, as a program reads a record of a deck: the file is opened without
! BLANK=, so blanks are null. One line out per line in: "OK" and the value's
! bits in hexadecimal (the integer in decimal for i4), or "ERR" with the
! status and message of the failed READ.
program fortran_read
  implicit none
  character(len=512) :: line
  character(len=:), allocatable :: field, form
  character(len=200) :: message
  integer :: status, bar, space, unit
  real(4) :: r4
  real(8) :: r8
  integer(4) :: i4
  do
    read(*, '(A)', iostat=status) line
    if (status /= 0) exit
    space = index(line, ' ')
    bar = index(line, '|')
    form = line(space + 1:bar - 1)
    field = line(bar + 1:len_trim(line) - 1)
    open(newunit=unit, status='scratch', form='formatted', action='readwrite')
    write(unit, '(A)') field // achar(13)
    rewind(unit)
    message = ''
    select case (line(1:space - 1))
    case ('r4')
      read(unit, form, iostat=status, iomsg=message) r4
      if (status == 0) write(*, '(A,Z8.8)') 'OK ', transfer(r4, 0_4)
    case ('r8')
      read(unit, form, iostat=status, iomsg=message) r8
      if (status == 0) write(*, '(A,Z16.16)') 'OK ', transfer(r8, 0_8)
    case ('i4')
      read(unit, form, iostat=status, iomsg=message) i4
      if (status == 0) write(*, '(A,I0)') 'OK ', i4
    case default
      status = -1
      message = 'unknown kind'
    end select
    if (status /= 0) write(*, '(A,I0,A,A)') 'ERR ', status, ' ', trim(message)
    close(unit)
  end do
end program fortran_read
